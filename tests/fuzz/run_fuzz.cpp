// A whole run on the simulated DOS machine, from a fuzzed scenario: the
// command tail, the dump's bytes and length, an existing output or none,
// redirection, the screen's width, the free space, the copy buffer, and one
// fault of any kind at any call.
//
// Whatever happens: the machine saw nothing a real system would not answer
// quietly, the input is unchanged, nothing is left open, the output is as
// it was, empty after a size refusal, exactly the bytes stored before a
// reported failure, or the whole EXL file, and the exit status says which
// of the program's own console texts were printed.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dos_machine.h"
#include "expected.h"

namespace {

using namespace harpfold;
using namespace harpfold::sim;
using namespace harpfold::sim::expected;

constexpr std::string_view kSong = "C:\\DUMPS\\SONG.SYX";
constexpr std::string_view kExl = "C:\\DUMPS\\SONG.EXL";

// ------------------------------------------------------------ the console
// What the program should have shown, item by item under the fit rule.

struct Token {
  enum Kind { Show, LineEnd, Direct } kind;
  char c;
};

struct Console {
  bool redirected;
  std::uint32_t width;
  std::uint32_t column = 1;
  std::vector<Token> tokens;
  // Redirected output as it is written: each write to standard output
  // (true) and each direct character (false), in order.
  std::vector<std::pair<bool, std::string>> chunks;

  void lineEnd() {
    tokens.push_back({Token::LineEnd, 0});
    chunks.emplace_back(true, "\r\n");
    column = 1;
  }
  void item(std::string_view text) {
    if (column != 1 && (column - 1) + text.size() > width) lineEnd();
    for (char c : text) {
      if (!redirected && column > width) lineEnd();
      tokens.push_back({Token::Show, c});
      ++column;
    }
    chunks.emplace_back(true, std::string(text));
  }
  void line(std::string_view text) {
    item(text);
    lineEnd();
  }
  void direct(std::string_view text) {
    for (char c : text) tokens.push_back({Token::Direct, c});
    chunks.emplace_back(false, std::string(text));
  }
  // The redirected output with the `lost`th write (from 0) missing, or none.
  std::string redirectedOutput(std::optional<std::size_t> lost = std::nullopt) const {
    std::string all;
    std::size_t write = 0;
    for (const auto& [isWrite, text] : chunks) {
      if (isWrite && lost == write++) continue;
      all += text;
    }
    return all;
  }
};

// The machine's record of the console, as (channel, escaped text) runs.
using Runs = std::vector<std::pair<std::string, std::string>>;

void addRun(Runs& runs, const std::string& channel, const std::string& text) {
  if (!runs.empty() && runs.back().first == channel && channel != "LE") {
    runs.back().second += text;
  } else {
    runs.emplace_back(channel, text);
  }
}

Runs runsOf(const std::vector<Token>& tokens) {
  Runs runs;
  for (const Token& t : tokens) {
    std::string text;
    if (t.kind != Token::LineEnd) escapeInto(text, static_cast<std::uint8_t>(t.c));
    addRun(runs, t.kind == Token::Show ? "screen" : t.kind == Token::Direct ? "direct" : "LE", text);
  }
  return runs;
}

Runs runsOf(const DosMachine& m) {
  Runs runs;
  for (const std::string& e : m.events()) {
    if (e == "screenLineEnd") {
      addRun(runs, "LE", "");
    } else if (e.starts_with("screen:") || e.starts_with("direct:")) {
      addRun(runs, e.substr(0, 6), e.substr(7));
    }
  }
  return runs;
}

// ------------------------------------------------------------ names

std::string inputNameOf(std::string_view tail) {
  std::size_t i = 0;
  while (i < tail.size() && tail[i] == ' ') ++i;
  std::string name;
  for (; i < tail.size() && tail[i] != '\r' && tail[i] != '\0'; ++i) {
    name += tail[i] >= 'a' && tail[i] <= 'z' ? static_cast<char>(tail[i] - 32) : tail[i];
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::string outputNameOf(const std::string& input) { return input.substr(0, input.rfind('.')) + ".exl"; }

// ------------------------------------------------------------ scenario

struct Scenario {
  std::string tail;
  std::optional<Bytes> input;
  std::string_view inputPath = kSong;
  std::optional<Bytes> oldOutput;
  bool oldOutputReadOnly = false;
  bool redirected = true;
  bool inputRedirected = false;
  int width = 80;
  std::size_t buffer = 4096;
  std::optional<std::uint64_t> freeBytes;
  bool injected = false;
  bool anyFileCall = false;
  Operation op = Operation::Open;
  int n = 1;
  std::optional<Fault> fault;
  std::optional<DeviceFailure> critical;
};

const char* const kTails[] = {
    "song.syx",
    "SONG.SYX",
    "c:\\dumps\\song.syx",
    "\\dumps\\song.syx",
    "..\\dumps\\song.syx",
    "c:song.syx",
    "song.exl",
    "song",
    "a:song.syx",
    "d:\\song.syx",
    "nodir\\song.syx",
    "*.syx",
    "song.syx other",
    "c:/dumps/./song.syx",
    "song.syx\t",
    "s o n g.syx",
};

Scenario scenarioFrom(FuzzedDataProvider& in) {
  Scenario s;
  const std::uint8_t shape = in.ConsumeIntegral<std::uint8_t>();
  s.redirected = (shape & 1) != 0;
  s.inputRedirected = (shape & 2) != 0;
  s.width = (shape & 4) != 0 ? 40 : 80;
  constexpr std::size_t kBuffers[] = {19, 700, 1000, 4096, 65553};
  s.buffer = kBuffers[(shape >> 3) % 5];

  // The tail: one a user would type, or any bytes at all.
  const std::uint8_t tailKind = in.ConsumeIntegral<std::uint8_t>();
  if (tailKind < 40) {
    s.tail = in.ConsumeRandomLengthString(130);
  } else {
    std::string text = kTails[tailKind % std::size(kTails)];
    if (text == "song.exl") s.inputPath = kExl;
    const int blanks = (tailKind >> 4) & 3;
    s.tail = std::string(static_cast<std::size_t>(blanks), ' ') + text + ((tailKind & 0x80) ? "  \r" : "\r");
  }

  // The input: missing, or a dump of a chosen length with fuzzed bytes.
  const std::uint8_t sizeKind = in.ConsumeIntegral<std::uint8_t>();
  if (sizeKind % 16 != 0) {
    constexpr std::size_t kLengths[] = {0, 1, 2, 3, 999, 1000, 1999, 2000, 65535, 65536, 65537, 70000};
    std::size_t length = sizeKind % 2 == 0 ? kLengths[(sizeKind >> 1) % std::size(kLengths)]
                                           : in.ConsumeIntegralInRange<std::size_t>(0, 70000);
    Bytes bytes = in.ConsumeBytes<std::uint8_t>(std::min<std::size_t>(length, 256));
    bytes.resize(length);
    for (std::size_t i = 256; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(bytes[i % 256] + i / 256);
    if (length > 0 && (sizeKind & 0x20) == 0) {
      bytes.front() = 0xF0;
      bytes.back() = 0xF7;
    }
    s.input = bytes;
  }
  // A copy a byte at a time through 70,000 bytes is slow to fuzz.
  if (s.input && s.input->size() > 8000 && s.buffer < 1000) s.buffer = 4096;

  const std::uint8_t outputKind = in.ConsumeIntegral<std::uint8_t>();
  if (outputKind % 4 == 1) s.oldOutput = Bytes{};
  if (outputKind % 4 == 2) s.oldOutput = Bytes(10, 0x55);
  if (outputKind % 4 == 3) s.oldOutput = Bytes(80000, 0xAA);
  s.oldOutputReadOnly = s.oldOutput && (outputKind & 4) != 0;
  if ((outputKind & 8) != 0) s.freeBytes = in.ConsumeIntegralInRange<std::uint64_t>(0, 70000);

  // One fault, at the Nth call of one request or the Nth file request.
  const std::uint8_t faultKind = in.ConsumeIntegral<std::uint8_t>();
  if (faultKind % 8 != 0) {
    s.injected = true;
    s.anyFileCall = (faultKind & 8) != 0;
    // designatesFile has no fault to return: a machine that cannot tell
    // two names of one file apart is not one the program can guard.
    constexpr Operation kOps[] = {
        Operation::Open,  Operation::Create,    Operation::FileSize, Operation::ReadAt,
        Operation::Write, Operation::EmptyFile, Operation::Close,    Operation::WriteStandardOutput};
    s.op = kOps[(faultKind >> 4) % std::size(kOps)];
    // Mostly one of the first few calls, where every request kind is met.
    const std::uint8_t call = in.ConsumeIntegral<std::uint8_t>();
    s.n = call < 192 ? 1 + call % 6 : 1 + call % 80;
    const std::uint8_t what = in.ConsumeIntegral<std::uint8_t>();
    if (what < 150) {
      s.fault = static_cast<Fault>(1 + what % 14);  // every member but None
    } else {
      s.critical = DeviceFailure{static_cast<DriveProblem>(what % 6), (what & 0x40) != 0};
    }
  }
  // A machine that calls an existing file missing makes the program
  // create what is there, which no real system does.
  if (s.fault == Fault::NoSuchFile && (s.oldOutput || s.inputPath == kExl) &&
      (s.anyFileCall || s.op == Operation::Open)) {
    s.fault = Fault::AccessDenied;
  }
  return s;
}

// ------------------------------------------------------------ checking

[[noreturn]] void finding(const std::string& what, const DosMachine& m, int status,
                          const std::string& shown) {
  std::fprintf(stderr, "FINDING: %s\n  status %d\n  console: ", what.c_str(), status);
  for (char ch : shown) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", c);
    }
  }
  std::fprintf(stderr, "\n  transcript:\n%s", m.transcript().c_str());
  std::abort();
}

bool isPrefixOf(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

struct Expected {
  const char* outcome;
  Console console;
  int status;
  bool lineEnded = false;  // a fatal report after the copy's line end
  std::size_t dots = 0;
  bool copying = false;  // a fatal report after "Now Making "
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const Scenario s = scenarioFrom(provider);

  DosMachine m;
  m.makeDirectory("C:\\DUMPS");
  m.setCurrentDirectory("C:\\DUMPS");
  if (s.input) m.putFile(s.inputPath, *s.input);
  if (s.oldOutput && s.inputPath != kExl) m.putFile(kExl, *s.oldOutput, s.oldOutputReadOnly);
  if (s.freeBytes) m.driveOptions('C').freeBytes = *s.freeBytes;
  m.setScreenColumns(s.width);
  m.setStandardOutput(s.redirected ? Stream::File : Stream::Console);
  m.setStandardInput(s.inputRedirected ? Stream::File : Stream::Console);
  m.typeDuringWait("x");
  m.setCommandTail(s.tail);
  if (s.injected) {
    if (s.anyFileCall) {
      s.critical ? m.criticalOnFileCall(s.n, *s.critical) : m.failFileCall(s.n, *s.fault);
    } else {
      s.critical ? m.criticalOnCall(s.op, s.n, *s.critical) : m.failCall(s.op, s.n, *s.fault);
    }
  }
  const std::optional<Bytes> outputBefore = m.fileContent(kExl);
  const std::optional<Bytes> inputBefore = s.input ? m.fileContent(s.inputPath) : std::nullopt;

  const RunResult r = run(m, s.buffer);
  const std::string shown = s.redirected ? r.output : std::string{};
  auto fail = [&](const std::string& what) { finding(what, m, r.status, shown); };

  if (!r.problems.empty()) fail("the machine recorded a problem: " + r.problems.front());
  if (r.status < 0 || r.status > 2) fail("no exit status of the program's");
  if (m.openFileCount() != 0) fail("a file is still open");
  if (!m.breakChecking() || m.handlerInstalled()) fail("Ctrl-Break checking or the handler not put back");
  if (s.input && m.fileContent(s.inputPath) != inputBefore) fail("the input changed");

  // ---- the outcomes the program may have reached, and what each shows
  const std::string in = inputNameOf(s.tail);
  const std::string out = in.empty() ? std::string{} : outputNameOf(in);
  const std::size_t n = s.input ? s.input->size() : 0;
  auto fresh = [&] {
    Console c{};
    c.redirected = s.redirected;
    c.width = static_cast<std::uint32_t>(s.width);
    return c;
  };
  std::vector<Expected> candidates;
  {
    Console c = fresh();
    c.line("usage Harpfold filename ");
    for (const auto& l : kBanner) c.line(l);
    candidates.push_back({"usage", c, 1});
  }
  if (!in.empty()) {
    Console c = fresh();
    c.line(kNotFoundLine);
    c.direct("\a");
    for (const auto& l : kBanner) c.line(l);
    candidates.push_back({"not found", c, 1});

    c = fresh();
    c.item("Sorry - the input file ");
    c.item(in);
    c.line(" doesent seem to be a sysex file.");
    c.line(kCannotMake);
    candidates.push_back({"not a SysEx dump", c, 1});

    c = fresh();
    c.item("Sorry - the output file ");
    c.item(out);
    c.line(" would overwrite the input file.");
    c.line(kCannotMake);
    candidates.push_back({"would overwrite", c, 1});

    Console making = fresh();
    making.line(kVersionLine);
    making.item("Now Making ");
    making.item(out);
    c = making;
    for (const auto& l : kSizeRefusal) c.line(l);
    candidates.push_back({"too large", c, 1});

    candidates.push_back({"fatal", fresh(), 2});
    c = making;
    for (std::size_t d = 0; d <= n / 1000; ++d) {
      candidates.push_back({"fatal", c, 2, false, d, true});
      if (d < n / 1000) c.item(".");
    }
    c.line("");
    candidates.push_back({"fatal", c, 2, true, n / 1000, true});
    c.line("Done.");
    candidates.push_back({"converted", c, 0, true, n / 1000});
  }

  // A fatal report: its text, the address read off what was shown, and the
  // key prompt on an unredirected console.
  std::string reportLine;
  {
    const std::string all = s.redirected ? r.output : [&] {
      std::string text;
      for (const auto& [channel, escaped] : runsOf(m)) text += channel == "direct" ? escaped : "";
      return text;
    }();
    const std::size_t at = all.find(" in module HARPFOLD at address ");
    if (at != std::string::npos) {
      const std::size_t start = all.rfind(s.redirected ? "\r\n" : "\\r\\n", at);
      const std::size_t skip = s.redirected ? 2 : 4;
      if (start != std::string::npos) reportLine = all.substr(start + skip, at + 31 + 9 - start - skip);
      if (!s.redirected) {
        // Unescape the few escapes a report's own text can hold: none.
        if (reportLine.find('\\') != std::string::npos) reportLine.clear();
      }
    }
  }

  if (!reportLine.empty()) {
    static const char* const kTexts[] = {"Device fault",           "Device I/O error", "Disk full",
                                         "Bad file name",          "Too many files",   "Device unavailable",
                                         "Permission denied",      "Disk not ready",   "Disk-media error",
                                         "Path/File access error", "Path not found"};
    const std::string text = reportLine.substr(0, reportLine.size() - 40);
    if (std::find(std::begin(kTexts), std::end(kTexts), text) == std::end(kTexts)) {
      fail("a report with a text that is not the program's: " + text);
    }
    for (std::size_t i = reportLine.size() - 9; i < reportLine.size(); ++i) {
      const char c = reportLine[i];
      const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
      if (i == reportLine.size() - 5 ? c != ':' : !hex) fail("a malformed address: " + reportLine);
    }
  }

  const Expected* matched = nullptr;
  for (Expected& e : candidates) {
    if (e.status == 2) {
      if (reportLine.empty()) continue;
      e.console.direct("\r\n" + reportLine + "\r\n");
      if (!s.redirected && !s.inputRedirected) e.console.direct("\r\nHit any key to return to system\r\n");
    }
    bool same;
    if (s.redirected) {
      // A write to standard output that failed lost its bytes, nothing else.
      std::optional<std::size_t> lost;
      if (!m.fired().empty() && m.fired().front().op == Operation::WriteStandardOutput) {
        lost = static_cast<std::size_t>(m.fired().front().call) - 1;
      }
      same = r.output == e.console.redirectedOutput(lost);
    } else {
      same = runsOf(m) == runsOf(e.console.tokens);
    }
    if (same && e.status == r.status) {
      matched = &e;
      break;
    }
  }
  if (matched == nullptr) fail("the console and the exit status match none of the program's outcomes");

  // A write that stores nothing is the full disk (a short count is no
  // error: the rest is tried again). It comes before any later failure in
  // a byte-wise copy's order, and ends the run with "Disk full": a fault
  // that fires after it hits only the cleanup, and a read failing at data
  // offset k comes after the header and k bytes that did not all fit.
  const bool diskFilled = [&] {
    for (const std::string& event : m.events()) {
      unsigned handle = 0, asked = 0, stored = 0;
      if (std::sscanf(event.c_str(), "write %u x%u -> %u", &handle, &asked, &stored) == 3 && asked > 0 &&
          stored == 0) {
        return true;
      }
    }
    return false;
  }();

  // ---- the files, as the outcome leaves them
  const std::optional<Bytes> outputAfter = m.fileContent(kExl);
  const std::string outcome = matched->outcome;
  const Bytes whole = s.input ? exlFileFor(*s.input) : Bytes{};
  if (outcome == "converted") {
    if (s.inputPath == kExl) fail("the input itself was converted over");
    if (outputAfter != whole) fail("converted, but the output is not the EXL file");
  } else if (outcome == "too large") {
    if (n <= 65535) fail("refused as too large at " + std::to_string(n) + " bytes");
    if (outputAfter != std::optional<Bytes>(outputBefore.value_or(Bytes{}))) {
      fail("the output changed on a size refusal");
    }
  } else if (outcome == "fatal" && !matched->copying) {
    if (outputAfter != outputBefore) fail("the output changed before anything was printed");
  } else if (outcome == "fatal" && s.inputPath != kExl) {
    const bool untouched = outputAfter == outputBefore;
    if (!untouched && (!outputAfter || !isPrefixOf(*outputAfter, whole))) {
      fail("the output is not the start of the EXL file");
    }
    const std::size_t stored = untouched ? 0 : outputAfter->size();
    const std::size_t dataStored = stored > 18 ? stored - 18 : 0;
    if (matched->lineEnded) {
      if (stored != whole.size()) fail("the line was ended before every byte was stored");
    } else if (dataStored >= n) {
      fail("every byte stored, yet the line was not ended");
    } else if (matched->dots != (dataStored + 1) / 1000) {
      fail("the dots are not those of a byte-wise copy failing at byte " + std::to_string(dataStored + 1));
    }
    if (!m.fired().empty()) {
      const FiredFault& f = m.fired().front();
      if (f.op == Operation::Write && f.access == Access::WriteOnly && stored != f.position) {
        fail("the output changed after its failed write");
      }
      if (f.op == Operation::ReadAt && f.outputOpen && diskFilled && stored >= 18 + f.offset) {
        fail("the disk filled, yet every byte before the failing read was stored");
      }
      if (f.op == Operation::ReadAt && f.outputOpen && !diskFilled && stored != 18 + f.offset) {
        fail("a read failing at data offset " + std::to_string(f.offset) + " left " + std::to_string(stored) +
             " bytes; a byte-wise copy has stored " + std::to_string(18 + f.offset));
      }
    }
  } else if (outputAfter != outputBefore) {
    fail("the output changed on the " + outcome + " outcome");
  }

  // ---- the fault and the status
  if (!m.fired().empty()) {
    const FiredFault& f = m.fired().front();
    const long injectedAt = [&] {
      for (std::size_t i = 0; i < m.events().size(); ++i) {
        if (m.events()[i].starts_with("INJECTED")) return static_cast<long>(i);
      }
      return -1L;
    }();
    const long reportAt = [&] {
      for (std::size_t i = 0; i < m.events().size(); ++i) {
        if (m.events()[i].starts_with("direct:\\r\\n")) return static_cast<long>(i);
      }
      return -1L;
    }();
    const bool beforeReport = reportAt < 0 || injectedAt < reportAt;
    const bool harmless = f.op == Operation::WriteStandardOutput ||
                          (f.op == Operation::Open && f.returned == Fault::NoSuchFile) || !beforeReport;
    if (r.status == 0 && !harmless) fail("a fault that mattered, yet exit status 0");
    if (diskFilled && reportLine.rfind("Disk full", 0) != 0) fail("the disk filled, yet no Disk full");
    if (outcome == "fatal" && beforeReport && !diskFilled && f.returned != Fault::NoSuchFile &&
        f.op != Operation::WriteStandardOutput && reportLine.rfind(reportTextFor(f.returned), 0) != 0) {
      fail("the report is not the first error's, " + reportTextFor(f.returned));
    }
  }
  return 0;
}
