// Every request the program makes of the machine, failing with every kind
// of fault, on every path a run can take: fail the 1st, 2nd, 3rd ... call
// of one request until the run makes no more of them.
//
// After each run: no status 0 unless the fault could not matter (a lost
// console write, a name the machine could not compare, the output's open
// finding no file and creating it instead); the report names the first
// error, and a failure while cleaning up replaces nothing; the input is
// unchanged, nothing is left open, and the output holds exactly what was
// stored before the failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dos_machine.h"
#include "expected.h"

namespace harpfold::sim {
namespace {

using namespace expected;

constexpr std::string_view kSong = "C:\\DUMPS\\SONG.SYX";
constexpr std::string_view kExl = "C:\\DUMPS\\SONG.EXL";

Bytes dumpOf(std::size_t size) {
  Bytes dump(size);
  for (std::size_t i = 0; i < size; ++i) dump[i] = static_cast<std::uint8_t>((i * 13 + 5) & 0xFF);
  if (size > 0) {
    dump.front() = 0xF0;
    dump.back() = 0xF7;
  }
  return dump;
}

struct Kind {
  std::string label;
  std::optional<Fault> fault;
  std::optional<DeviceFailure> critical;
};

std::vector<Kind> everyKind() {
  std::vector<Kind> kinds;
  for (int f = 1; f <= 14; ++f) {
    const auto fault = static_cast<Fault>(f);
    kinds.push_back({std::string(faultName(fault)), fault, std::nullopt});
  }
  for (int p = 0; p < 6; ++p) {
    for (bool sharing : {false, true}) {
      const auto problem = static_cast<DriveProblem>(p);
      kinds.push_back({"critical " + std::string(problemName(problem)) + (sharing ? "+sharing" : ""),
                       std::nullopt, DeviceFailure{problem, sharing}});
    }
  }
  return kinds;
}

constexpr Operation kEveryOperation[] = {
    Operation::Open,     Operation::Create,
    Operation::FileSize, Operation::ReadAt,
    Operation::Write,    Operation::EmptyFile,
    Operation::Close,    Operation::DesignatesFile,
    Operation::SameFile, Operation::WriteStandardOutput,
};

// One way a run can go, before any fault.
struct Path {
  const char* why;
  std::string tail;
  std::optional<Bytes> input;   // at SONG.SYX, or at SONG.EXL when the tail names it
  std::optional<Bytes> output;  // an existing SONG.EXL
  std::optional<std::uint64_t> freeBytes;
  Stream console = Stream::File;
};

std::vector<Path> everyPath() {
  return {
      {"converted into a new output", " song.syx\r", dumpOf(2500), std::nullopt, std::nullopt},
      {"converted over an existing output", " song.syx\r", dumpOf(2500), Bytes(3000, 0x55), std::nullopt},
      {"converted on the screen", " song.syx\r", dumpOf(1200), std::nullopt, std::nullopt, Stream::Console},
      {"the disk fills during the copy", " song.syx\r", dumpOf(2500), std::nullopt, 1500},
      {"usage", "   \r", dumpOf(10), std::nullopt, std::nullopt},
      {"not found", " gone.syx\r", dumpOf(10), std::nullopt, std::nullopt},
      {"an empty input", " song.syx\r", Bytes{}, std::nullopt, std::nullopt},
      {"not a SysEx dump", " song.syx\r", Bytes{0x41, 0x42, 0xF7}, std::nullopt, std::nullopt},
      {"too large", " song.syx\r", dumpOf(65536), std::nullopt, std::nullopt},
      {"the output is the input", " song.exl\r", dumpOf(2500), std::nullopt, std::nullopt},
  };
}

struct Outcome {
  int status;
  std::string output;
  std::optional<Bytes> input;
  std::optional<Bytes> exl;
  std::vector<std::string> problems;
  std::size_t open;
  bool breakBack;
  std::vector<FiredFault> fired;
  std::string transcript;
  long injectedAt = -1;  // event index of the injection
  long reportAt = -1;    // event index where the report begins
};

std::string_view inputPathOf(const Path& path) { return path.tail == " song.exl\r" ? kExl : kSong; }

Outcome runPath(const Path& path, std::size_t buffer, const std::function<void(DosMachine&)>& arrange) {
  DosMachine m;
  m.makeDirectory("C:\\DUMPS");
  m.setCurrentDirectory("C:\\DUMPS");
  if (path.input) m.putFile(inputPathOf(path), *path.input);
  if (path.output) m.putFile(kExl, *path.output);
  if (path.freeBytes) m.driveOptions('C').freeBytes = *path.freeBytes;
  m.setStandardOutput(path.console);
  m.setStandardInput(path.console);
  m.typeDuringWait("x");
  m.setCommandTail(path.tail);
  if (arrange) arrange(m);
  const RunResult r = run(m, buffer);
  Outcome o{r.status,      r.output,          m.fileContent(inputPathOf(path)),           m.fileContent(kExl),
            r.problems,    m.openFileCount(), m.breakChecking() && !m.handlerInstalled(), m.fired(),
            m.transcript()};
  if (path.console == Stream::Console) {
    // What the screen was sent, in order, with its line ends as bytes.
    for (const std::string& e : m.events()) {
      if (e == "screenLineEnd") o.output += "\r\n";
      if (!e.starts_with("screen:") && !e.starts_with("direct:")) continue;
      for (std::size_t i = 7; i < e.size(); ++i) {
        if (e[i] == '\\' && i + 1 < e.size() && (e[i + 1] == 'r' || e[i + 1] == 'n' || e[i + 1] == 'a')) {
          o.output += e[i + 1] == 'r' ? '\r' : e[i + 1] == 'n' ? '\n' : '\a';
          ++i;
        } else {
          o.output += e[i];
        }
      }
    }
  }
  for (std::size_t i = 0; i < m.events().size(); ++i) {
    const std::string& e = m.events()[i];
    if (o.injectedAt < 0 && e.starts_with("INJECTED")) o.injectedAt = static_cast<long>(i);
    if (o.reportAt < 0 && e.starts_with("direct:\\r\\n")) o.reportAt = static_cast<long>(i);
  }
  return o;
}

// The report's text, or nothing when `output` ends with none.
std::optional<std::string> reportIn(const std::string& output) {
  const std::size_t at = output.rfind(" in module HARPFOLD at address ");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = output.rfind("\r\n", at);
  if (start == std::string::npos) return std::nullopt;
  return output.substr(start + 2, at - start - 2);
}

bool isPrefixOf(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Checks one faulty run against the same run without the fault.
testing::AssertionResult judge(const Path& path, const Kind& kind, Operation op, int n, const Outcome& base,
                               const Outcome& o) {
  std::string why;
  auto fail = [&](const std::string& what) { why += "  " + what + "\n"; };
  const FiredFault& f = o.fired.front();
  const bool outputIsInput = inputPathOf(path) == kExl;

  if (!o.problems.empty()) fail("the machine recorded: " + o.problems.front());
  if (o.status < 0 || o.status > 2) fail("no exit status of the program's");
  if (o.open != 0) fail("a file left open");
  if (!o.breakBack) fail("Ctrl-Break checking or the critical-error handler not put back");
  if (o.input != path.input) fail("the input changed");

  const bool consoleLost = op == Operation::WriteStandardOutput;
  // Either test of the output against the input stands in for the other.
  const bool cannotTell = op == Operation::DesignatesFile || op == Operation::SameFile;
  const bool outputCreated = op == Operation::Open && f.returned == Fault::NoSuchFile && f.call == 2;

  if (consoleLost || cannotTell || outputCreated) {
    // Nothing the run depends on: the same end, the same files.
    if (o.status != base.status)
      fail("status " + std::to_string(o.status) + ", without the fault " + std::to_string(base.status));
    if (o.exl != base.exl) fail("the output differs from the run without the fault");
    if (consoleLost) {
      // The same bytes with one piece missing: the lost write's.
      std::size_t same = 0;
      while (same < o.output.size() && o.output[same] == base.output[same]) ++same;
      std::size_t tail = 0;
      while (tail < o.output.size() - same &&
             o.output[o.output.size() - 1 - tail] == base.output[base.output.size() - 1 - tail]) {
        ++tail;
      }
      if (o.output.size() > base.output.size() || same + tail != o.output.size()) {
        fail("a lost console write changed more than its own bytes");
      }
    }
    if (!consoleLost && o.output != base.output) fail("the console differs from the run without the fault");
  } else if (base.status == 2 &&
             ((o.reportAt >= 0 && o.injectedAt > o.reportAt) || f.op == Operation::Close)) {
    // After the first error: in a run that fails on its own, every close
    // comes after the failure (the full output's, before the report; the
    // rest at the program end). The first error stands.
    if (o.status != base.status || o.output != base.output) {
      fail("a failure while cleaning up after the report changed the end");
    }
    if (o.exl != base.exl) fail("a failure while cleaning up changed the output");
  } else if (o.status == 0) {
    fail("a fault that mattered, yet exit status 0");
  } else if (f.op == Operation::Close && base.status == 1 && o.status == 1) {
    // The refusal's own program end closing what is open: ignored.
    if (o.output != base.output) fail("a failed close at the program end changed the refusal's texts");
  } else if (f.op == Operation::Open && f.returned == Fault::NoSuchFile && f.call == 1) {
    if (o.status != 1) fail("an input the machine cannot find is not the not-found refusal");
  } else {
    const auto text = reportIn(o.output);
    if (o.status != 2 || !text) {
      fail("status " + std::to_string(o.status) + " with no report");
    } else if (*text != reportTextFor(f.returned)) {
      fail("the report says \"" + *text + "\", the first error was " + reportTextFor(f.returned));
    }
  }

  // The output: as it was, or exactly the bytes stored before the failure.
  if (!outputIsInput && path.input) {
    const Bytes whole = exlFileFor(*path.input);
    if (o.exl != path.output && o.exl != base.exl) {
      if (!o.exl || !isPrefixOf(*o.exl, whole)) {
        fail("the output is neither as it was nor the start of the EXL file");
      } else if (f.op == Operation::Write && f.access == Access::WriteOnly && o.exl->size() != f.position) {
        fail("the output holds " + std::to_string(o.exl->size()) + " bytes; " + std::to_string(f.position) +
             " were stored before the failed write");
      } else if (f.op == Operation::ReadAt && f.outputOpen && o.exl->size() != 18 + f.offset) {
        fail("the read of data offset " + std::to_string(f.offset) + " failed with " +
             std::to_string(o.exl->size()) + " bytes stored; a byte-wise copy stores " +
             std::to_string(18 + f.offset));
      }
    }
  }

  if (why.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << path.why << ": " << kind.label << " at " << operationName(op) << " #"
                                     << n << " (returned " << faultName(f.returned) << ")\n"
                                     << why << "without the fault: status " << base.status
                                     << "\ntranscript:\n"
                                     << o.transcript;
}

void sweep(const Path& path, std::size_t buffer) {
  const Outcome base = runPath(path, buffer, {});
  ASSERT_TRUE(base.problems.empty()) << path.why << "\n" << base.transcript;
  for (const Kind& kind : everyKind()) {
    for (Operation op : kEveryOperation) {
      // Nor one that calls an existing output missing, so that the program
      // must create what is there.
      const bool outputLie = kind.fault == Fault::NoSuchFile && op == Operation::Open && path.output;
      for (int n = 1;; ++n) {
        if (outputLie && n == 2) continue;
        const Outcome o = runPath(path, buffer, [&](DosMachine& m) {
          kind.critical ? m.criticalOnCall(op, n, *kind.critical) : m.failCall(op, n, *kind.fault);
        });
        if (o.fired.empty()) break;
        const auto verdict = judge(path, kind, op, n, base, o);
        EXPECT_TRUE(verdict);
        if (!verdict || n > 400) break;  // the first mismatch says it; the rest repeat it
      }
    }
  }
}

TEST(EveryFault, EveryRequestOnEveryPath) {
  for (const Path& path : everyPath()) {
    for (std::size_t buffer : {19u, 1000u, 65553u}) {
      SCOPED_TRACE(std::string(path.why) + ", copy buffer " + std::to_string(buffer));
      sweep(path, buffer);
    }
  }
}

// The report comes after the first error; what fails after it (closing the
// files, the key prompt's program end) changes nothing the user sees.
TEST(EveryFault, AFailureDuringTheReportReplacesNothing) {
  const Path full{"the disk fills", " song.syx\r", dumpOf(2500), std::nullopt, 1500};
  struct Case {
    const char* why;
    Operation op;
    int n;
  };
  const Case cases[] = {
      {"the full output's own close before the report", Operation::Close, 1},
      {"the input's close at the program end", Operation::Close, 2},
  };
  const Outcome base = runPath(full, 4096, {});
  ASSERT_EQ(reportIn(base.output), "Disk full") << base.transcript;
  for (const Case& c : cases) {
    for (const Kind& kind : everyKind()) {
      const Outcome o = runPath(full, 4096, [&](DosMachine& m) {
        kind.critical ? m.criticalOnCall(c.op, c.n, *kind.critical) : m.failCall(c.op, c.n, *kind.fault);
      });
      ASSERT_FALSE(o.fired.empty()) << c.why;
      EXPECT_EQ(o.status, 2) << c.why << ", " << kind.label << "\n" << o.transcript;
      EXPECT_EQ(o.output, base.output) << c.why << ", " << kind.label;
      EXPECT_EQ(o.exl, base.exl) << c.why << ", " << kind.label;
      EXPECT_EQ(o.open, 0u) << c.why << ", " << kind.label;
    }
  }
}

// Another program changes the input while it is read: a shorter file is a
// failed read, never a short output reported as converted.
TEST(EveryFault, AnInputThatChangesWhileItIsRead) {
  const Bytes dump = dumpOf(2500);
  const Bytes whole = exlFileFor(dump);
  auto cut = [&](std::size_t size) {
    return Bytes(dump.begin(), dump.begin() + static_cast<std::ptrdiff_t>(size));
  };
  Bytes longer = dump;
  longer.insert(longer.end(), 700, 0x11);
  struct Case {
    const char* why;
    int read;  // before this read
    Bytes content;
    std::size_t buffer;
    int status;
    std::optional<std::size_t> stored;  // output bytes afterwards; none when no output was made
  };
  const Case cases[] = {
      {"gone empty before the last byte's check", 2, {}, 4096, 2, std::nullopt},
      {"cut before the copy", 3, cut(1500), 4096, 2, 18 + 1500},
      {"cut during a copy of 1000-byte pieces", 4, cut(1500), 1018, 2, 18 + 1500},
      {"cut at a piece's end", 4, cut(1000), 1018, 2, 18 + 1000},
      {"grown before the copy: only the N bytes taken", 3, longer, 4096, 0, whole.size()},
  };
  for (const Case& c : cases) {
    const Path path{c.why, " song.syx\r", dump, std::nullopt, std::nullopt};
    DosMachine m;
    m.makeDirectory("C:\\DUMPS");
    m.setCurrentDirectory("C:\\DUMPS");
    m.putFile(kSong, dump);
    m.setStandardOutput(Stream::File);
    m.setCommandTail(path.tail);
    m.beforeCall(Operation::ReadAt, c.read,
                 [&](DosMachine& machine) { machine.replaceContent(kSong, c.content); });
    const RunResult r = run(m, c.buffer);
    EXPECT_EQ(r.status, c.status) << c.why << "\n" << m.transcript();
    EXPECT_EQ(m.openFileCount(), 0u) << c.why;
    EXPECT_TRUE(r.problems.empty()) << c.why;
    if (c.status == 2) {
      EXPECT_EQ(reportIn(r.output), "Path/File access error") << c.why << "\n" << r.output;
    }
    const auto exl = m.fileContent(kExl);
    EXPECT_EQ(exl.has_value(), c.stored.has_value()) << c.why << "\n" << m.transcript();
    if (!exl || !c.stored) continue;
    EXPECT_EQ(exl->size(), *c.stored) << c.why << "\n" << m.transcript();
    EXPECT_TRUE(isPrefixOf(*exl, whole)) << c.why;
  }
}

}  // namespace
}  // namespace harpfold::sim
