#include "disk_words/floppy_words.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "disk_words/floppy_words_table.h"

namespace harpfold {

namespace {

static_assert(std::size(words::kOutcomes) == static_cast<std::size_t>(FloppyOutcome::NotOneFile) + 1);
static_assert(std::size(words::kFlaws) == static_cast<std::size_t>(FloppyFlaw::SameLongName) + 1);

constexpr std::size_t kQuotedNameBytes = 120;

std::string_view lookUp(std::span<const std::pair<std::string_view, std::string_view>> table,
                        std::string_view key) {
  for (const auto& [k, v] : table)
    if (k == key) return v;
  // A words file without the word is a fault of the build; the program
  // ends here whether or not the report could be printed.
  // NOLINTNEXTLINE(cert-err33-c)
  std::fprintf(stderr, "floppy_words.json has no \"%.*s\"\n", static_cast<int>(key.size()), key.data());
  std::abort();
}

// A fact of the result by the name the words give it: a number, or a name.
struct Fact {
  std::size_t number;
  std::optional<std::string_view> text;
};

Fact factOf(const FloppyResult& r, std::string_view name) {
  const std::pair<std::string_view, std::size_t> numbers[] = {{"format", static_cast<std::size_t>(r.format)},
                                                              {"imageBytes", r.imageBytes},
                                                              {"file", r.file},
                                                              {"year", r.date.year},
                                                              {"month", r.date.month},
                                                              {"day", r.date.day},
                                                              {"hour", r.date.hour},
                                                              {"minute", r.date.minute},
                                                              {"second", r.date.second},
                                                              {"fileBytes", r.fileBytes},
                                                              {"clusterBytes", r.clusterBytes},
                                                              {"room", r.room},
                                                              {"roomBytes", r.roomBytes},
                                                              {"needed", r.needed},
                                                              {"left", r.left},
                                                              {"overBytes", r.overBytes},
                                                              {"count", r.count},
                                                              {"names", r.names},
                                                              {"cluster", r.cluster},
                                                              {"value", r.value}};
  for (const auto& [n, value] : numbers)
    if (n == name) return {value, {}};
  if (name == "name") return {0, r.name};
  if (name == "entry") return {0, r.entry};
  if (name == "shortName") return {0, shortNameText(r.shortName)};
  // As in lookUp: the program ends whether or not this is printed.
  // NOLINTNEXTLINE(cert-err33-c)
  std::fprintf(stderr, "floppy_words.json names no fact \"%.*s\"\n", static_cast<int>(name.size()),
               name.data());
  std::abort();
}

std::string quoted(std::string_view name) {
  std::string out = "\"";
  if (name.size() <= kQuotedNameBytes) {
    out.append(name);
  } else {
    // A UTF-8 character has at most three bytes after its first.
    std::size_t end = kQuotedNameBytes;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80; ++back) --end;
    out.append(name.substr(0, end)).append("...");
  }
  return out.append("\"");
}

std::string filled(const Fact& fact, std::string_view how) {
  if (fact.text) return how == "q" ? quoted(*fact.text) : std::string(*fact.text);
  std::size_t n = fact.number;
  if (how == "s") return n == 1 ? "" : "s";
  if (how == "title") return std::string(lookUp(words::kFormats, std::to_string(n)));
  if (how == "+1") n += 1;
  if (how == "kb") n = (n + 1023) / 1024;
  const std::string digits = std::to_string(n);
  const std::size_t width = how == "2" ? 2 : how == "4" ? 4 : 0;
  return std::string(width > digits.size() ? width - digits.size() : 0, '0').append(digits);
}

}  // namespace

std::string floppyWords(const FloppyResult& result) {
  std::string key(words::kOutcomes[static_cast<std::size_t>(result.outcome)]);
  if (result.flaw != FloppyFlaw::None)
    key.append(" ").append(words::kFlaws[static_cast<std::size_t>(result.flaw)]);
  if (result.adding) key += " adding";
  if (result.directory) key += " directory";
  const std::string_view sentence = lookUp(words::kSentences, key);
  std::string out;
  for (std::size_t at = 0; at < sentence.size();) {
    const std::size_t open = sentence.find('{', at);
    out += sentence.substr(at, open - at);
    if (open == std::string_view::npos) break;
    const std::size_t close = sentence.find('}', open);
    const std::string_view placeholder = sentence.substr(open + 1, close - open - 1);
    const std::size_t colon = placeholder.find(':');
    out += filled(factOf(result, placeholder.substr(0, colon)),
                  colon == std::string_view::npos ? "" : placeholder.substr(colon + 1));
    at = close + 1;
  }
  return out;
}

}  // namespace harpfold
