#include "driver/names.h"

#include <cstddef>

namespace harpfold {

std::string_view inputNameFromTail(std::string_view tail, std::span<char> out, LetterCase letterCase) {
  std::size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;

  std::size_t length = 0;
  for (std::size_t i = start; i < tail.size() && length < out.size(); ++i) {
    char c = tail[i];
    if (c == '\0') break;
    if (letterCase == LetterCase::Fold) c = asciiUpper(c);
    out[length++] = c;
  }
  while (length > 0 && out[length - 1] == ' ') --length;
  return {out.data(), length};
}

std::string_view outputNameFor(std::string_view inputName, std::string_view extension, std::span<char> out) {
  // Only the last component's dot counts, so the output lies beside its input
  // whatever dots the directories hold. A drive's colon comes before any dot.
  const std::size_t lastSeparator = inputName.find_last_of("\\/");
  const std::size_t component = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
  const std::size_t lastDot = inputName.rfind('.');
  const std::size_t stem =
      lastDot == std::string_view::npos || lastDot < component ? inputName.size() : lastDot;

  std::size_t length = 0;
  for (std::size_t i = 0; i < stem && length < out.size(); ++i) out[length++] = inputName[i];
  for (char c : extension) {
    if (length < out.size()) out[length++] = c;
  }
  return {out.data(), length};
}

TypedNames typedNames(std::string_view tail, std::span<char> out) {
  const std::string_view input = inputNameFromTail(tail, out, LetterCase::Keep);
  if (input.empty()) return {};
  return {input, outputNameFor(input, kExlExtension, out.subspan(input.size()))};
}

std::string_view spellingAsTyped(const TypedNames& typed, std::string_view name) {
  if (equalIgnoringCase(name, typed.input)) return typed.input;
  if (equalIgnoringCase(name, typed.output)) return typed.output;
  return name;
}

}  // namespace harpfold
