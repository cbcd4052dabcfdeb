// Any command tail through the input name, the output name and the
// file-name rule, in DOS's name space and the host's.
//
// The names are checked against the suites' shared model of them, the
// rule's verdict against the short statement of the rule below; both are
// written from the user's side and share no code with the core.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver/names.h"
#include "expected.h"
#include "helpers/name_rule.h"

namespace {

using harpfold::NameRules;
using harpfold::NameSpace;

[[noreturn]] void finding(const char* what, std::string_view tail, const std::string& detail) {
  std::fprintf(stderr, "FINDING: %s\n  tail (%zu bytes):", what, tail.size());
  for (char ch : tail) std::fprintf(stderr, " %02X", static_cast<unsigned char>(ch));
  std::fprintf(stderr, "\n  %s\n", detail.c_str());
  std::abort();
}

std::string quoted(std::string_view text) { return "\"" + harpfold::expected::escaped(text) + "\""; }

// Decodes `text` as UTF-8 into code points; false when it is not UTF-8
// (a stray or missing continuation byte, an overlong form, a surrogate, a
// value past U+10FFFF).
bool decodeUtf8(std::string_view text, std::vector<std::uint32_t>& points) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    std::uint32_t point = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      point = (point << 6) | (c & 0x3F);
    }
    constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[n] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    points.push_back(point);
    i += n;
  }
  return true;
}

bool holdsHostControl(std::string_view name) {
  std::vector<std::uint32_t> points;
  if (decodeUtf8(name, points)) {
    for (std::uint32_t p : points) {
      if (p == 0x7F || (p >= 0x80 && p <= 0x9F)) return true;
    }
    return false;
  }
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x7F || (b >= 0x80 && b <= 0x9F)) return true;
  }
  return false;
}

struct Verdict {
  enum Kind { Completed, Bad, Directory } kind;
  std::string completed;
};

// The file-name rule as a user reads it.
//  - first, a name that ends in \ or / (or is empty), or whose last part
//    is "." or "..", names a directory
//  - refused anywhere: a control character, * ? " | < > and a colon (a
//    drive letter's colon is split off before); DOS also refuses + , ; = [ ]
//  - the host only: DEL, and the C1 controls: U+0080 to U+009F when the
//    name is UTF-8, else any byte from 0x80 to 0x9F
//  - "." stays, ".." goes up, and a ".." with nothing above it is refused
//  - DOS only: a component with two dots, one that begins with a dot, one
//    with more than eight characters before its dot
//  - the host only: a component longer than its limit
//  - refused when the completed name, or the name on its way there, is
//    longer than the limit or the room it is built in
Verdict modelResolve(std::string_view rest, const std::string& root, const std::vector<std::string>& current,
                     const NameRules& rules, std::size_t room) {
  const std::size_t lastSeparator = rest.find_last_of("\\/");
  const std::string_view lastPart =
      lastSeparator == std::string_view::npos ? rest : rest.substr(lastSeparator + 1);
  if (lastPart.empty() || lastPart == "." || lastPart == "..") return {Verdict::Directory, {}};
  const bool dos = rules.space == NameSpace::Dos;
  const std::string_view forbidden = dos ? "*?\"|<>:+,;=[]" : "*?\"|<>:";
  for (char c : rest) {
    if (static_cast<unsigned char>(c) < 0x20 || forbidden.find(c) != std::string_view::npos)
      return {Verdict::Bad, {}};
  }
  if (!dos && holdsHostControl(rest)) return {Verdict::Bad, {}};
  const bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  std::vector<std::string> parts = absolute ? std::vector<std::string>{} : current;
  auto lengthOf = [&] {
    std::size_t length = root.size();
    for (std::size_t i = 0; i < parts.size(); ++i) length += parts[i].size() + (i > 0 ? 1 : 0);
    return length;
  };
  std::size_t longest = lengthOf();
  std::string component;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && rest[i] != '\\' && rest[i] != '/') {
      component += rest[i];
      continue;
    }
    if (component == "..") {
      if (parts.empty()) return {Verdict::Bad, {}};
      parts.pop_back();
    } else if (!component.empty() && component != ".") {
      const std::size_t dot = component.find('.');
      if (dos && dot != std::string::npos &&
          (dot == 0 || dot > 8 || component.find('.', dot + 1) != std::string::npos)) {
        return {Verdict::Bad, {}};
      }
      if (rules.maxComponent != 0 && component.size() > rules.maxComponent) return {Verdict::Bad, {}};
      parts.push_back(component);
      if (lengthOf() > longest) longest = lengthOf();
    }
    component.clear();
  }
  std::string completed = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) completed += rules.separator;
    completed += parts[i];
  }
  if (completed.size() > rules.maxLength || longest > room) return {Verdict::Bad, {}};
  return {Verdict::Completed, completed};
}

struct Space {
  const char* label;
  NameRules rules;
  std::size_t room;  // the buffer its platform resolves into
  std::string root;
  std::vector<std::string> current;
};

void checkRule(std::string_view tail, std::string_view name, const Space& space) {
  // A drive letter: an ASCII letter and a colon at the start, nothing else.
  const harpfold::DriveSplit split = harpfold::splitDrive(name);
  const bool hasDrive = name.size() >= 2 &&
                        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
                        name[1] == ':';
  const char drive = hasDrive ? static_cast<char>(name[0] & ~0x20) : '\0';
  if (split.drive != drive || split.rest != name.substr(hasDrive ? 2 : 0)) {
    finding("splitDrive", tail, "name " + quoted(name));
  }

  std::string currentText;
  for (std::size_t i = 0; i < space.current.size(); ++i) {
    if (i > 0) currentText += space.rules.separator;
    currentText += space.current[i];
  }
  std::vector<char> out(space.room);
  const harpfold::Resolution got =
      harpfold::resolveFileName(split.rest, space.root, currentText, space.rules, out);
  const Verdict want = modelResolve(split.rest, space.root, space.current, space.rules, space.room);
  const Verdict::Kind gotKind = got.verdict == harpfold::NameVerdict::Resolved      ? Verdict::Completed
                                : got.verdict == harpfold::NameVerdict::BadFileName ? Verdict::Bad
                                                                                    : Verdict::Directory;
  auto said = [](Verdict::Kind kind, std::string_view completed) {
    return kind == Verdict::Bad         ? std::string("bad")
           : kind == Verdict::Directory ? std::string("a directory")
                                        : "resolved " + quoted(completed);
  };
  if (gotKind != want.kind || (gotKind == Verdict::Completed && got.completed != want.completed)) {
    finding("file-name rule", tail,
            std::string(space.label) + " name " + quoted(split.rest) + " in " + quoted(currentText) +
                ": core says " + said(gotKind, got.completed) + ", the rule says " +
                said(want.kind, want.completed));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks where relative names start; the rest is the tail.
  const std::uint8_t where = data[0];
  const std::string_view tail(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<char> room(harpfold::namesCapacityFor(tail.size()));
  const harpfold::Names names = harpfold::namesFromTail(tail, harpfold::kExlExtension, room);
  const std::string_view input = names.input.shown;
  const std::string wantInput = harpfold::expected::inputNameOf(tail, /*typed=*/false, /*dosTail=*/false);
  if (input != wantInput) finding("input name", tail, "got " + quoted(input) + ", want " + quoted(wantInput));
  if (!input.empty() && (input.front() == ' ' || input.back() == ' '))
    finding("input name blank", tail, quoted(input));
  for (char c : input) {
    if ((c >= 'a' && c <= 'z') || c == '\0') finding("input name byte", tail, quoted(input));
  }
  const std::string_view kept = names.input.typed;
  if (kept != harpfold::expected::inputNameOf(tail, /*typed=*/true, /*dosTail=*/false))
    finding("typed input name", tail, quoted(kept));
  if (input.empty()) return 0;

  const std::string_view output = names.output.shown;
  const std::string wantOutput = harpfold::expected::outputNameOf(input);
  if (output != wantOutput)
    finding("output name", tail, "got " + quoted(output) + ", want " + quoted(wantOutput));
  const std::string wantTypedOutput = harpfold::expected::outputNameOf(std::string(kept));
  if (names.output.typed != wantTypedOutput)
    finding("typed output name", tail,
            "got " + quoted(names.output.typed) + ", want " + quoted(wantTypedOutput));
  // exl2syx's names: the same stems with its own extension, in the same room.
  std::vector<char> sysExRoom(harpfold::namesCapacityFor(tail.size()));
  const harpfold::Names sysEx = harpfold::namesFromTail(tail, harpfold::kSysExExtension, sysExRoom);
  if (sysEx.output.shown != harpfold::expected::outputNameOf(input, ".syx") ||
      sysEx.output.typed != harpfold::expected::outputNameOf(std::string(kept), ".syx"))
    finding("exl2syx output name", tail, quoted(sysEx.output.shown) + " " + quoted(sysEx.output.typed));

  // A host directory may hold any byte but '/' in its names, a backslash
  // included: it is one component there.
  const std::vector<std::string> hostCurrent[] = {
      {}, {"home", "user a", std::string(200, 'x')}, {"tmp", "back\\slash", "c:d"}};
  // The two name spaces as their platforms use them: the simulated DOS
  // machine resolves into 512 bytes, the host into its path capacity.
  const Space spaces[] = {
      {"DOS",
       {NameSpace::Dos, 129, 0, '\\'},
       512,
       "C:\\",
       (where & 1) != 0 ? std::vector<std::string>{"DUMPS", "OLD"} : std::vector<std::string>{}},
      {"host", {NameSpace::Host, 4095, 255, '/'}, 4096, "/", hostCurrent[where % 3]},
  };
  for (const Space& space : spaces) {
    checkRule(tail, input, space);
    checkRule(tail, output, space);
  }
  return 0;
}
