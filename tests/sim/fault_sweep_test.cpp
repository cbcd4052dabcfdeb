// Fault sweeps: for each kind of failure, fail the 1st, 2nd, 3rd ... file
// request of a conversion until the run makes no request that many times.
// After each run the outcome must be the one a byte-at-a-time copy would
// have had: the report for that failure, the output holding exactly the
// bytes stored before the failing one, the dots printed before it, the input
// unchanged, nothing left open, Ctrl-Break put back.
#include <gtest/gtest.h>

#include <optional>

#include "sim_support.h"

namespace harpfold::sim::test {
namespace {

// An entry sets exactly one of fault and critical, and inject relies on that: it looks at critical
// first and otherwise dereferences fault, so an entry with neither would read an empty optional.
// The text is what the report must say, and several kinds share one.
struct Kind {
  const char* label;
  std::optional<Fault> fault;             // returned by the request itself
  std::optional<DeviceFailure> critical;  // or reported by the drive
  std::string text;
};

// The table is a function-local static, so the references handed out by kindNamed stay valid for
// the rest of the program.
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"PathNotFound", Fault::PathNotFound, std::nullopt, "Path not found"},
      {"BadFileName", Fault::BadFileName, std::nullopt, "Bad file name"},
      {"NoSuchDrive", Fault::NoSuchDrive, std::nullopt, "Device unavailable"},
      {"AccessDenied", Fault::AccessDenied, std::nullopt, "Path/File access error"},
      {"DirectoryFull", Fault::DirectoryFull, std::nullopt, "Too many files"},
      {"DiskFull", Fault::DiskFull, std::nullopt, "Disk full"},
      {"WriteProtected", Fault::WriteProtected, std::nullopt, "Permission denied"},
      {"SharingViolation", Fault::SharingViolation, std::nullopt, "Permission denied"},
      {"UnknownUnit", Fault::UnknownUnit, std::nullopt, "Device unavailable"},
      {"DriveNotReady", Fault::DriveNotReady, std::nullopt, "Disk not ready"},
      {"UnknownMedia", Fault::UnknownMedia, std::nullopt, "Disk-media error"},
      {"WriteFault", Fault::WriteFault, std::nullopt, "Device fault"},
      {"DriveFailure", Fault::DriveFailure, std::nullopt, "Device I/O error"},
      {"critical WriteProtected", std::nullopt, DeviceFailure{DriveProblem::WriteProtected, false},
       "Permission denied"},
      {"critical UnknownUnit", std::nullopt, DeviceFailure{DriveProblem::UnknownUnit, false},
       "Device unavailable"},
      {"critical NotReady", std::nullopt, DeviceFailure{DriveProblem::NotReady, false}, "Disk not ready"},
      {"critical WriteFault", std::nullopt, DeviceFailure{DriveProblem::WriteFault, false}, "Device fault"},
      {"critical UnknownMedia", std::nullopt, DeviceFailure{DriveProblem::UnknownMedia, false},
       "Disk-media error"},
      {"critical Other", std::nullopt, DeviceFailure{DriveProblem::Other, false}, "Device I/O error"},
      {"critical Other with a lock violation", std::nullopt, DeviceFailure{DriveProblem::Other, true},
       "Permission denied"},
  };
  return all;
}

// The labels are compared by content, since one side is a string_view. An unknown label throws, so
// a misspelt name in a test's list fails that test instead of quietly dropping a kind from it.
const Kind& kindNamed(std::string_view label) {
  for (const Kind& kind : kinds()) {
    if (kind.label == label) return kind;
  }
  throw std::invalid_argument("no such kind");
}

// Arms one failure before the run starts. The count n is 1-based over the file requests of the
// whole run; if the run makes fewer than n, nothing fires and fired() stays empty, which is how
// the sweeps know they are past the end.
void inject(DosMachine& m, const Kind& kind, int n) {
  if (kind.critical) {
    m.criticalOnFileCall(n, *kind.critical);
  } else {
    m.failFileCall(n, *kind.fault);
  }
}

// Escapes just the carriage return and the line feed, so that text with line ends stays on one
// line of a failure message; other bytes pass through as they are.
std::string printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Byte-wise, the dot for byte 1000k is printed before byte 1000k is read:
// a copy that fails at byte p has printed p / 1000 dots.
std::size_t dotsBeforeByte(std::size_t p) { return p / 1000; }

// Checks one run in which one injected fault fired.
testing::AssertionResult faultRunIsByteWise(const DosMachine& m, const RunResult& r, const Kind& kind,
                                            const Bytes& dump, const std::optional<Bytes>& oldOutput) {
  // Mismatches are gathered here rather than returned at the first one, so a failing run shows all
  // of them together with one transcript.
  std::string why;
  auto fail = [&](const std::string& what) { why += "  " + what + "\n"; };
  // The caller must have checked that a fault fired: front() on an empty list is undefined.
  const FiredFault& f = m.fired().front();
  const std::size_t n = dump.size();
  // What an undisturbed conversion stores. A failed run may leave a shorter file, but it must be a
  // prefix of this one.
  const Bytes whole = exlFileFor(dump);

  // Status 2 belongs to a run ended by a failure report; the ordinary refusals end with 1.
  if (r.status != 2) fail("exit status " + std::to_string(r.status) + ", not 2");
  if (m.fileContent(kSongPath) != dump) fail("the input was changed");
  if (auto clean = endedCleanly(m); !clean) fail(clean.message());
  if (reportCount(r.output) != 1) fail(std::to_string(reportCount(r.output)) + " reports, not 1");
  const auto report = splitReport(r.output);
  const auto output = m.fileContent(kExlPath);
  if (!report) {
    fail("the output does not end with a report: " + printable(r.output));
  } else if (report->text != kind.text) {
    fail("the report says \"" + report->text + "\", not \"" + kind.text + "\"");
  }

  if (report && report->before.empty()) {
    // Nothing printed: the failure came before the output was opened, or
    // at its open.
    if (output != oldOutput) fail("the output was touched before the version line was printed");
  } else if (report) {
    const std::string versionLine = kVersionLine + "\r\n";
    // The clamp keeps substr from throwing when the printed text is shorter than the version line.
    // In that case rest is empty, and the starts_with test below reports the mismatch.
    const std::string rest = report->before.substr(std::min(versionLine.size(), report->before.size()));
    // The dots are what follows the output name, whose own dot is not one.
    const auto dotsAndName = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '.'));
    // For "Now Making SONG.exl.." the count is 3, of which 2 are progress dots. The zero case
    // covers text that broke off before the name.
    const std::size_t dots = dotsAndName > 0 ? dotsAndName - 1 : 0;
    // The expected line is rebuilt with the number of dots just counted, so this comparison checks
    // the wording and the line's layout. Whether the number itself is right is decided further
    // down, against the bytes stored.
    const std::string making = makingLine("SONG.exl", dots);
    const bool lineEnded = rest == making + "\r\n";
    if (!report->before.starts_with(versionLine) || (rest != making && !lineEnded)) {
      fail("printed before the report: " + printable(report->before));
    } else {
      if (!output) {
        fail("no output file after the version line");
      } else if (f.op == Operation::EmptyFile) {
        // Emptying comes before the first write, so its failure must leave the old content in
        // place; a file that did not exist before has just been created and holds nothing.
        if (*output != oldOutput.value_or(Bytes{})) fail("the output changed although emptying it failed");
        if (dots != 0 || lineEnded) fail("dots or a line end before the output was emptied");
      } else {
        const std::size_t stored = output->size();
        // The size test has to come first: equal takes its length from the output and would read
        // past the end of whole if the output were longer.
        if (stored > whole.size() || !std::equal(output->begin(), output->end(), whole.begin())) {
          fail("the output (" + std::to_string(stored) + " bytes) is not the start of the EXL file");
        }
        // The first 18 bytes are the header, so a file of 18 bytes or fewer holds no data yet.
        // With 1017 bytes stored, data is 999.
        const std::size_t data = stored >= 18 ? stored - 18 : 0;
        // The line end after the dots means that the copy is complete. From then on the file must
        // have its full size, the dots must count the whole dump (2 for 2500 bytes), and the one
        // request left to fail is a close.
        if (lineEnded) {
          if (stored != whole.size())
            fail("the progress line ended with only " + std::to_string(data) + " bytes stored");
          if (dots != dotsBeforeByte(n)) fail(std::to_string(dots) + " dots after the whole copy");
          if (f.op != Operation::Close) fail("a failure after the copy that is no close");
        } else {
          if (data >= n) fail("every byte stored, yet the progress line was not ended");
          // The byte that failed is number data + 1, counted from 1, and its dot comes before it
          // is read. With 1017 bytes stored the failing byte is number 1000, so one dot is due
          // although only 999 data bytes are in the file; with 1016 stored none is due.
          if (dots != dotsBeforeByte(data + 1)) {
            fail(std::to_string(dots) + " dots; a byte-wise copy failing at byte " +
                 std::to_string(data + 1) + " prints " + std::to_string(dotsBeforeByte(data + 1)));
          }
          // A read may not fail while bytes read earlier still sit in the buffer. The header and
          // the data before the read's offset must already be in the file, or the buffering would
          // show as lost bytes.
          if (f.op == Operation::ReadAt && stored != 18 + f.offset) {
            fail("the read from data offset " + std::to_string(f.offset) + " failed with " +
                 std::to_string(stored) + " bytes stored; a byte-wise copy has stored " +
                 std::to_string(18 + f.offset));
          }
          // A failed write must leave the file ending where that write began.
          if (f.op == Operation::Write && stored != f.position)
            fail("the output changed after its failed write");
        }
      }
    }
  }

  // Checks the order of events for a full disk: the output's handle is closed before the first
  // direct console output, where the report begins. A close that is missing from the transcript
  // fails as well.
  if (kind.fault == Fault::DiskFull && f.op == Operation::Write) {
    const long close = firstEvent(m, "close " + std::to_string(f.handle));
    const long reportStart = firstEvent(m, "direct:");
    if (close < 0 || close > reportStart) fail("the full output was not closed before the report");
  }

  if (why.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << kind.label << " at file request " << f.fileCall << " ("
                                     << operationName(f.op) << " #" << f.call << "):\n"
                                     << why << "transcript:\n"
                                     << m.transcript();
}

// One conversion to sweep. An oldOutput of nullopt means that no output file exists beforehand,
// which differs from an existing empty one.
struct Setting {
  std::size_t dumpSize;
  std::size_t buffer;
  std::optional<Bytes> oldOutput;
};

// Sweeps one kind through every file request of a conversion.
void sweep(const Kind& kind, const Setting& s) {
  SCOPED_TRACE(std::string(kind.label) + ", copy buffer " + std::to_string(s.buffer) + ", dump " +
               std::to_string(s.dumpSize) + (s.oldOutput ? ", output exists" : ", output new"));
  const Bytes dump = sysexDump(s.dumpSize);
  // Each round runs on a fresh machine, so a fault's effects cannot leak into the next. The loop
  // normally ends by the return below; the bound just stops a converter that keeps making more
  // requests.
  for (int n = 1; n < 100000; ++n) {
    DosMachine m;
    setUpSong(m, dump);
    if (s.oldOutput) m.putFile(kExlPath, *s.oldOutput);
    inject(m, kind, n);
    const RunResult r = run(m, s.buffer);
    // Nothing fired, so the run made fewer than n file requests and the rounds before it have
    // covered each of them. The conversion must now succeed, which shows that an armed but unused
    // fault does no harm.
    if (m.fired().empty()) {
      // Past the last request: the ordinary conversion.
      EXPECT_GT(n, 1) << "no file request at all";
      EXPECT_EQ(r.status, 0) << m.transcript();
      EXPECT_EQ(m.fileContent(kExlPath), exlFileFor(dump));
      EXPECT_TRUE(endedCleanly(m));
      return;
    }
    const auto verdict = faultRunIsByteWise(m, r, kind, dump, s.oldOutput);
    EXPECT_TRUE(verdict);
    if (!verdict) return;  // the first mismatch says it; the rest repeat it
  }
  ADD_FAILURE() << "the sweep never ran out of file requests";
}

// The smallest buffer holds the 18-byte header and one data byte, the largest the header and the
// largest dump, 18 + 65535. Between them lie sizes below, at and above the thousand bytes that
// make a dot.
const std::size_t kBuffers[] = {19, 700, 1000, 4096, 65553};

// A dump of 2500 bytes makes a 2518-byte file with two dots, so the faults fall before, between
// and after the dots, and a 4096-byte buffer can hold the file whole while 1000 cannot.
TEST(FaultSweep, EveryFileRequestFailingWithEveryKindOfFault) {
  for (const Kind& kind : kinds()) {
    for (std::size_t buffer : kBuffers) sweep(kind, {2500, buffer, std::nullopt});
  }
}

// 65535 bytes is the largest dump accepted. It takes many rounds through 4096 bytes but fits into
// 65553 together with its header. Three kinds stand for the rest here: a plain fault, the full
// disk with its early close, and an error reported by the drive.
TEST(FaultSweep, ALongerDumpWithALargeBuffer) {
  for (const char* label : {"AccessDenied", "DiskFull", "critical NotReady"}) {
    for (std::size_t buffer : {4096u, 65553u}) sweep(kindNamed(label), {65535, buffer, std::nullopt});
  }
}

TEST(FaultSweep, AnExistingOutputStaysAsItWasUntilItIsEmptied) {
  // The old file is longer than the 2518 bytes that replace it and filled with another value, so a
  // tail left behind by a missing or late emptying would be seen.
  const Bytes old(3000, 0x55);
  for (const char* label : {"AccessDenied", "critical NotReady", "DiskFull"}) {
    for (std::size_t buffer : {19u, 1000u, 4096u}) sweep(kindNamed(label), {2500, buffer, old});
  }
}

// The disk fills at every byte of the output in turn.
TEST(FaultSweep, TheDiskFillingAtEveryByte) {
  const Bytes dump = sysexDump(2500);
  const Bytes whole = exlFileFor(dump);
  for (std::size_t buffer : {19u, 1000u, 4096u}) {
    // The last round leaves room for the whole file and is the one that must succeed; each smaller
    // value must end in the report.
    for (std::size_t free = 0; free <= whole.size(); ++free) {
      SCOPED_TRACE("copy buffer " + std::to_string(buffer) + ", " + std::to_string(free) + " bytes free");
      DosMachine m;
      setUpSong(m, dump);
      m.driveOptions('C').freeBytes = free;
      const RunResult r = run(m, buffer);
      // The file must take in the part of a write that still fits, up to the last free byte, not
      // just the writes that fit completely.
      const Bytes stored(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(free));
      bool ok = m.fileContent(kExlPath) == stored && endedCleanly(m);
      if (free == whole.size()) {
        EXPECT_EQ(r.status, 0) << m.transcript();
        EXPECT_TRUE(ok) << m.transcript();
        continue;
      }
      const std::size_t data = free >= 18 ? free - 18 : 0;
      // With 1017 bytes free, 999 data bytes fit and byte 1000 fails, so the text ends in
      // "SONG.exl.". With 10 free even the header is cut short and no dot is printed.
      const std::string expected =
          kVersionLine + "\r\nNow Making SONG.exl" + std::string(dotsBeforeByte(data + 1), '.');
      const auto report = splitReport(r.output);
      ok = ok && r.status == 2 && report && report->text == "Disk full" && report->before == expected;
      // Handle 6 is the output's: a DOS program starts with handles 0 to 4 in use, and the input,
      // opened first, takes 5.
      const long close = firstEvent(m, "close 6");
      ok = ok && close >= 0 && close < firstEvent(m, "direct:");
      EXPECT_TRUE(ok) << "the output must hold exactly the " << free
                      << " bytes that fit, closed before the report "
                      << "with its dots\n"
                      << m.transcript();
      // One wrong size is enough; the loop goes on with the next buffer.
      if (!ok) break;
    }
  }
}

// This fault is left out of the kinds because it need not end in a report: from the input's open
// it is an ordinary refusal, and from the output's open it leads to a create.
TEST(FaultSweep, NoSuchFileFromEachOpen) {
  const Bytes dump = sysexDump(2500);
  // The number in open counts the run's Open requests from 1.
  struct Case {
    int open;
    int status;
    std::string output;
    const char* why;
  };
  const Case cases[] = {
      {1, 1, kNotFoundLine + "\r\n\a" + banner(), "the input's open: the ordinary not-found outcome"},
      {2, 0, kVersionLine + "\r\nNow Making SONG.exl..\r\nDone.\r\n", "the output's open: it is created"},
  };
  for (const Case& c : cases) {
    DosMachine m;
    setUpSong(m, dump);
    m.failCall(Operation::Open, c.open, Fault::NoSuchFile);
    const RunResult r = run(m);
    EXPECT_EQ(r.status, c.status) << c.why << "\n" << m.transcript();
    EXPECT_EQ(r.output, c.output) << c.why;
    EXPECT_EQ(m.fileContent(kSongPath), dump) << c.why;
    // Both expectations are one: the output exists just when the conversion went through.
    EXPECT_EQ(m.fileExists(kExlPath), c.status == 0) << c.why;
    EXPECT_TRUE(endedCleanly(m)) << c.why;
  }
}

// The refusals end through the same program end: a fault anywhere on their
// way never gives a zero status, never changes the input, never leaves a
// file open.
TEST(FaultSweep, TheRefusalPathsUnderEveryFault) {
  // An ordinary refusal, with the status it ends with when no fault fires.
  struct Path {
    const char* why;
    Bytes input;
    std::string tail;
    int status;
  };
  const std::vector<Path> paths = {
      {"not a SysEx dump", {0x41, 0x42, 0xF7}, tail("song.syx"), 1},
      {"too large", sysexDump(65536), tail("song.syx"), 1},
      {"empty input", {}, tail("song.syx"), 1},
      {"output is the input", sysexDump(2500), tail("song.exl"), 1},
  };
  for (const Path& path : paths) {
    for (const char* label :
         {"AccessDenied", "DriveFailure", "critical NotReady", "critical WriteProtected"}) {
      const Kind& kind = kindNamed(label);
      // The loop has no bound of its own. It ends when a run gets by without reaching request n,
      // or through the limit of 50 at the bottom.
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(path.why) + ", " + label + " at file request " + std::to_string(n));
        DosMachine m;
        setUpSong(m, {});
        // In the last path the input itself bears the output's name, so the dump goes to that
        // file, and that is the file which must stay unchanged.
        const std::string inputPath =
            path.tail == tail("song.exl") ? std::string(kExlPath) : std::string(kSongPath);
        m.putFile(inputPath, path.input);
        m.setCommandTail(path.tail);
        inject(m, kind, n);
        const RunResult r = run(m);
        EXPECT_EQ(m.fileContent(inputPath), path.input);
        EXPECT_TRUE(endedCleanly(m));
        if (m.fired().empty()) {
          EXPECT_EQ(r.status, path.status) << m.transcript();
          break;
        }
        // The status is merely nonzero here, because a fault on this way need not end in a report.
        // Where a report is printed, its text and status 2 are required.
        EXPECT_NE(r.status, 0) << m.transcript();
        if (const auto report = splitReport(r.output)) {
          EXPECT_EQ(report->text, kind.text) << m.transcript();
          EXPECT_EQ(r.status, 2);
        }
        if (n > 50) {
          ADD_FAILURE() << "more file requests than a refusal makes";
          break;
        }
      }
    }
  }
}

}  // namespace
}  // namespace harpfold::sim::test
