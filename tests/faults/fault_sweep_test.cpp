// The fault sweep: every DOS function the program calls that can fail,
// failing with every DOS error and every critical error, on every path a
// run can take: fail the 1st, 2nd, 3rd ... call of one function until the
// run makes no more of them. The program runs over the real DOS layer, so
// the sweep reaches its error mapping, name completion and device-failure
// decisions as much as the core.
//
// After each run, the checks every sweep makes (sweep_checks.h), with the
// faults that cannot matter on DOS: a lost console write, a name the layer
// could not compare, the output's open finding no file and creating it
// instead; and nothing left open, Ctrl-Break put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim_support.h"
#include "sweep_checks.h"

namespace harpfold::sim::test {
namespace {

// One kind of failure: a DOS error the function returns, or a problem the
// drive reports to the critical-error handler.
struct Kind {
  std::string label;
  std::optional<std::uint16_t> error;
  std::optional<DeviceFailure> critical;
};

// The fault the program must report for a kind at a function.
Fault decidedFor(const Kind& kind, Operation op) {
  return kind.critical ? decidedFault(*kind.critical) : faultForDosError(op, *kind.error);
}

std::vector<Kind> everyKind() {
  std::vector<Kind> kinds;
  for (const DosErrorRow& row : kDosErrors) kinds.push_back({dosErrorName(row.code), row.code, std::nullopt});
  for (const DriveProblemRow& row : kDriveProblems) {
    for (bool sharing : {false, true}) {
      const DeviceFailure failure{row.problem, sharing};
      kinds.push_back(
          {"critical " + std::string(row.name) + (sharing ? "+sharing" : ""), std::nullopt, failure});
    }
  }
  return kinds;
}

using sweep::isPrefixOf;
using sweep::Path;
using sweep::Program;

// A name the paths type, as DOS holds it in C:\DUMPS.
std::string dosPath(std::string_view name) {
  std::string path = "C:\\DUMPS\\";
  for (char c : name) path += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return path;
}

struct Outcome {
  sweep::Outcome seen;
  std::vector<FiredFault> fired;
  std::optional<Fault> firedFault;
  std::string transcript;
  long injectedAt = -1;  // event index of the injection
  long reportAt = -1;    // event index where the report begins
};

// How many runs the sweep made, to be told at its end.
std::size_t runCount = 0;

Outcome runPath(const Path& path, std::size_t buffer, const std::function<void(DosMachine&)>& arrange) {
  ++runCount;
  const Program& program = *path.program;
  const std::string inputPath = dosPath(sweep::inputNameOf(path));
  const std::string outputPath = dosPath(program.outputName);
  const Stream console = path.onScreen ? Stream::Console : Stream::File;
  DosMachine m;
  m.makeDirectory("C:\\DUMPS");
  m.setCurrentDirectory("C:\\DUMPS");
  if (path.input) m.putFile(inputPath, *path.input);
  if (path.output) m.putFile(outputPath, *path.output);
  if (path.freeBytes) m.driveOptions('C').freeBytes = *path.freeBytes;
  m.setStandardOutput(console);
  m.setStandardInput(console);
  m.typeDuringWait("x");
  m.setCommandTail(tail(path.typed));
  if (arrange) arrange(m);
  const RunResult r = run(m, buffer, program.exl2syx ? runExl2syx : runHarpfold);
  const auto clean = endedCleanly(m);
  std::string unclean = clean ? std::string() : clean.message();
  for (const std::string& problem : r.problems) unclean += "  the machine recorded: " + problem + "\n";
  Outcome o{{r.status, r.output, m.fileContent(inputPath), m.fileContent(outputPath), unclean},
            m.fired(),
            m.firedFault(),
            m.transcript()};
  if (path.onScreen) {
    for (const std::string& e : m.events()) {
      if (e == "screenLineEnd") o.seen.console += "\r\n";
      if (e.starts_with("screen:") || e.starts_with("direct:")) o.seen.console += unescaped(e.substr(7));
    }
  }
  for (std::size_t i = 0; i < m.events().size(); ++i) {
    const std::string& e = m.events()[i];
    if (o.injectedAt < 0 && e.starts_with("INJECTED")) o.injectedAt = static_cast<long>(i);
    if (o.reportAt < 0 && e.starts_with("direct:\\r\\n")) o.reportAt = static_cast<long>(i);
  }
  return o;
}

// The requests of the output's emptying: its seek to the start and the
// write of no bytes that cuts it there.
bool emptying(const FiredFault& f) {
  return (f.op == Operation::Seek && f.access == Access::WriteOnly) ||
         (f.op == Operation::Write && f.count == 0);
}

// Where a failure stops a byte-wise copy at input offset `f.offset`: its
// seek or its read, while the output is open.
bool copyReadAt(const FiredFault& f) {
  return (f.op == Operation::Read || f.op == Operation::Seek) && f.access == Access::ReadOnly && f.outputOpen;
}

// Where the failing request hit, in the terms of the common checks.
sweep::Hit hitOf(const Outcome& o) {
  const FiredFault& f = o.fired.front();
  sweep::Hit hit;
  if (f.op == Operation::Close) {
    hit.where = sweep::Hit::Where::Close;
  } else if (emptying(f)) {
    hit.where = sweep::Hit::Where::Emptying;
  } else if (f.op == Operation::Write && f.access == Access::WriteOnly && f.count > 0) {
    hit = {sweep::Hit::Where::OutputWrite, f.offset};
  } else if (copyReadAt(f)) {
    hit = {sweep::Hit::Where::CopyRead, f.offset};
  }
  hit.afterReport = o.reportAt >= 0 && o.injectedAt > o.reportAt;
  return hit;
}

// What DOS's model says a failing request must do: a lost console write;
// the name test's second request for the current directory, failing,
// cannot tell and the open files are compared instead (every path names
// its input relative to it); the output's open finding no file creates it;
// the input's, the not-found refusal; every other failure is reported.
sweep::Expect expectFor(const Kind& kind, Operation op, int n, const FiredFault& f) {
  if (op == Operation::WriteStandardOutput) return sweep::Expect::ConsoleWriteLost;
  if (op == Operation::CurrentDirectory && n == 2) return sweep::Expect::Harmless;
  if (op == Operation::Open && kind.error == 0x02) {
    if (f.call == 1) return sweep::Expect::NotFound;
    if (f.call == 2) return sweep::Expect::Harmless;
  }
  return sweep::Expect::Report;
}

// Checks one faulty run against the same run without the fault.
testing::AssertionResult judge(const Path& path, const Kind& kind, Operation op, int n, const Outcome& base,
                               const Outcome& o) {
  const FiredFault& f = o.fired.front();
  const Fault decided = decidedFor(kind, op);
  std::string why = sweep::judge(path, base.seen, o.seen, hitOf(o), expectFor(kind, op, n, f), decided);
  // The layer asks the core about a critical error on every request but a
  // console write, whose failure it ignores.
  if (kind.critical && op != Operation::WriteStandardOutput && o.firedFault != decided) {
    why += "  the core decided " + std::string(o.firedFault ? faultName(*o.firedFault) : "nothing") +
           ", not " + std::string(faultName(decided)) + "\n";
  }
  if (why.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << path.why << ": " << kind.label << " at " << operationName(op) << " #"
                                     << n << " (to be reported as " << faultName(decided) << ")\n"
                                     << why << "without the fault: status " << base.seen.status
                                     << "\ntranscript:\n"
                                     << o.transcript;
}

void inject(DosMachine& m, const Kind& kind, Operation op, int n) {
  kind.critical ? m.criticalOnCall(op, n, *kind.critical) : m.failCall(op, n, *kind.error);
}

void sweepPath(const Path& path, std::size_t buffer) {
  const Outcome base = runPath(path, buffer, {});
  const std::string baseWrong = sweep::judgeBase(path, base.seen);
  ASSERT_EQ(baseWrong, "") << path.why << "\n" << base.transcript;
  for (const Kind& kind : everyKind()) {
    for (Operation op : kEveryOperation) {
      // A machine that calls an existing output missing, so that the
      // program must create what is there, cannot be guarded against.
      const bool outputLie = kind.error == 0x02 && op == Operation::Open && path.output;
      for (int n = 1;; ++n) {
        if (outputLie && n == 2) continue;
        const Outcome o = runPath(path, buffer, [&](DosMachine& m) { inject(m, kind, op, n); });
        if (o.fired.empty()) break;
        const auto verdict = judge(path, kind, op, n, base, o);
        EXPECT_TRUE(verdict);
        if (!verdict || n > 400) break;  // the first mismatch says it; the rest repeat it
      }
    }
  }
}

TEST(FaultSweep, EveryRequestOnEveryPathWithEveryKindOfFault) {
  const std::size_t before = runCount;
  for (const Path& path : sweep::everyPath()) {
    for (std::size_t buffer : path.buffers) {
      SCOPED_TRACE(std::string(path.why) + ", copy buffer " + std::to_string(buffer));
      sweepPath(path, buffer);
    }
  }
  std::printf("the sweep made %zu runs\n", runCount - before);
}

// The report comes after the first error; what fails after it (closing the
// files, the key prompt's program end) changes nothing the user sees.
TEST(FaultSweep, AFailureDuringTheReportReplacesNothing) {
  const Path& full = sweep::pathNamed("the disk fills during the copy");
  ASSERT_EQ(full.freeBytes, 1500u);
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
  ASSERT_EQ(reportsIn(base.seen.console).size(), 1u) << base.transcript;
  ASSERT_EQ(reportsIn(base.seen.console).front().text, reportTextFor(Fault::DiskFull)) << base.transcript;
  for (const Case& c : cases) {
    for (const Kind& kind : everyKind()) {
      const Outcome o = runPath(full, 4096, [&](DosMachine& m) { inject(m, kind, c.op, c.n); });
      ASSERT_FALSE(o.fired.empty()) << c.why;
      EXPECT_EQ(o.seen.status, 2) << c.why << ", " << kind.label << "\n" << o.transcript;
      EXPECT_EQ(o.seen.console, base.seen.console) << c.why << ", " << kind.label;
      EXPECT_EQ(o.seen.output, base.seen.output) << c.why << ", " << kind.label;
      EXPECT_EQ(o.seen.unclean, "") << c.why << ", " << kind.label;
    }
  }
}

// The disk fills at every byte of the output in turn.
TEST(FaultSweep, TheDiskFillingAtEveryByte) {
  const Path& path = sweep::pathNamed("converted into a new output");
  const std::size_t whole = exlFileFor(*path.input).size();
  for (std::size_t buffer : {19u, 1000u, 4096u}) {
    for (std::size_t free = 0; free <= whole; ++free) {
      SCOPED_TRACE("copy buffer " + std::to_string(buffer) + ", " + std::to_string(free) + " bytes free");
      DosMachine m;
      setUpSong(m, *path.input);
      m.driveOptions('C').freeBytes = free;
      const RunResult r = run(m, buffer);
      const auto clean = endedCleanly(m);
      const sweep::Outcome o{r.status, r.output, m.fileContent(kSongPath), m.fileContent(kExlPath),
                             clean ? std::string() : clean.message()};
      std::string why = sweep::judgeFilledDisk(path, free, o);
      // The full output is closed before the report.
      const long close = firstEvent(m, "close 6");
      if (free < whole && (close < 0 || close > firstEvent(m, "direct:")))
        why += "  closed after the report\n";
      EXPECT_EQ(why, "") << m.transcript();
      if (!why.empty()) break;
    }
  }
}

TEST(FaultSweep, NoSuchFileFromEachOpen) {
  const Bytes dump = sysexDump(2500);
  struct Case {
    int open;
    int status;
    std::string output;
    const char* why;
  };
  const Case cases[] = {
      {1, 1, redirected(notFound()), "the input's open: the ordinary not-found outcome"},
      {2, 0, redirected(converted("SONG.exl", dump.size())), "the output's open: it is created"},
  };
  for (const Case& c : cases) {
    DosMachine m;
    setUpSong(m, dump);
    m.failCall(Operation::Open, c.open, 0x02);
    const RunResult r = run(m);
    EXPECT_EQ(r.status, c.status) << c.why << "\n" << m.transcript();
    EXPECT_EQ(r.output, c.output) << c.why;
    EXPECT_EQ(m.fileContent(kSongPath), dump) << c.why;
    EXPECT_EQ(m.fileExists(kExlPath), c.status == 0) << c.why;
    EXPECT_TRUE(endedCleanly(m)) << c.why;
  }
}

// Another program changes the input while it is read: a shorter file is a
// failed read, never a short output reported as converted.
TEST(FaultSweep, AnInputThatChangesWhileItIsRead) {
  const Bytes dump = sysexDump(2500);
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
    DosMachine m;
    setUpSong(m, dump);
    m.beforeCall(Operation::Read, c.read,
                 [&](DosMachine& machine) { machine.replaceContent(kSongPath, c.content); });
    const RunResult r = run(m, c.buffer);
    EXPECT_EQ(r.status, c.status) << c.why << "\n" << m.transcript();
    EXPECT_EQ(m.openFileCount(), 0u) << c.why;
    EXPECT_TRUE(r.problems.empty()) << c.why;
    if (c.status == 2) {
      const auto report = splitReport(r.output);
      EXPECT_TRUE(report && report->text == reportTextFor(Fault::AccessDenied)) << c.why << "\n" << r.output;
    }
    const auto exl = m.fileContent(kExlPath);
    EXPECT_EQ(exl.has_value(), c.stored.has_value()) << c.why << "\n" << m.transcript();
    if (!exl || !c.stored) continue;
    EXPECT_EQ(exl->size(), *c.stored) << c.why << "\n" << m.transcript();
    EXPECT_TRUE(isPrefixOf(*exl, whole)) << c.why;
  }
}

}  // namespace
}  // namespace harpfold::sim::test
