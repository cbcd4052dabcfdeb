// Every outcome of the built program, end to end: the exact bytes on
// standard output (a pipe), the exit status and the files afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

const std::string kSix("\xF0\x7D\x01\x02\x03\xF7", 6);
// The six-byte example: the header for 6, then the dump.
const std::string kSixExl(
    "\x4B\x4F\x52\x47\x35\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x06\x00"
    "\xF0\x7D\x01\x02\x03\xF7",
    24);
const std::string kSmallestExl(
    "\x4B\x4F\x52\x47\x35\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xF0\xF7", 20);

std::string everyByteValue() {
  std::string bytes = "\xF0";
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes + "\xF7";
}

// A name of 300 bytes in all, more than an 8-bit count holds: a directory and a file.
const std::string kLongDirectory(200, 'd');
const std::string kLongStem = kLongDirectory + "/" + std::string(95, 'e');

std::string aboveTheRoot() {
  std::string name;
  for (int i = 0; i < 100; ++i) name += "../";
  return name + "song.syx";
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::vector<Node> before;
  int status;
  std::string out;                         // fatal-report addresses masked as XXXX:XXXX
  std::optional<std::vector<Node>> after;  // the same as before when not given
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

const std::string kTooLarge = kVersionLine + expected::kNowMaking + "BIG.exl" + expected::kSizeRefusal[0] +
                              "\r\n" + kSizeRefusalLines2To6;

std::vector<Case> cases() {
  const std::string big = dump(65536);
  const std::string largest = dump(65535);
  const std::string small = dump(300);
  const std::string bytes = everyByteValue();
  return {
      // Usage: no name at all; blanks only.
      {"UsageEmptyTail", {}, {}, 1, kUsage + kBanner, {}},
      {"UsageBlanksOnly", {"   ", " "}, {}, 1, kUsage + kBanner, {}},

      // Not found: nothing is created; an empty file stays.
      {"NotFoundMissing", {"song.syx"}, {}, 1, kNotFound + kBanner, {}},
      {"NotFoundEmptyFileStays", {"song.syx"}, {file("song.syx", "")}, 1, kNotFound + kBanner, {}},

      // Not a SysEx dump: only the first and last byte count.
      {"NotSysExOneByte", {"one.syx"}, {file("one.syx", "\xF0")}, 1, notSysEx("ONE.SYX"), {}},
      {"NotSysExStartsWithK", {"song.syx"}, {file("song.syx", kSixExl)}, 1, notSysEx("SONG.SYX"), {}},
      {"NotSysExCutShort", {"song.syx"}, {file("song.syx", "\xF0\x43\x10\x4C")}, 1, notSysEx("SONG.SYX"), {}},

      // Too large: the output is opened, nothing is written.
      {"TooLargeLeavesNewOutputEmpty",
       {"big.syx"},
       {file("big.syx", big)},
       1,
       kTooLarge,
       std::vector<Node>{file("big.syx", big), file("big.exl", "")}},
      {"TooLargeKeepsExistingOutput",
       {"big.syx"},
       {file("big.syx", big), file("big.exl", "old output")},
       1,
       kTooLarge,
       {}},

      // Converted: the header for N, then the dump unchanged, a dot per 1000 bytes.
      {"ConvertsTheLargest",
       {"song.syx"},
       {file("song.syx", largest)},
       0,
       // 65 dots: 61 fill the line after "Now Making SONG.exl", 4 start the next.
       kVersionLine + expected::kNowMaking + "SONG.exl" + std::string(61, '.') + "\r\n....\r\n" +
           expected::kDone + "\r\n",
       std::vector<Node>{file("song.syx", largest), file("song.exl", exl(largest))}},
      {"ConvertsTheSmallest",
       {"song.syx"},
       {file("song.syx", "\xF0\xF7")},
       0,
       converted("SONG.exl", 2),
       std::vector<Node>{file("song.syx", "\xF0\xF7"), file("song.exl", kSmallestExl)}},
      {"ConvertsSixBytes",
       {"song.syx"},
       {file("song.syx", kSix)},
       0,
       converted("SONG.exl", 6),
       std::vector<Node>{file("song.syx", kSix), file("song.exl", kSixExl)}},
      {"ConvertsOneThousandWithOneDot",
       {"song.syx"},
       {file("song.syx", dump(1000))},
       0,
       kVersionLine + expected::kNowMaking + "SONG.exl.\r\n" + expected::kDone + "\r\n",
       std::vector<Node>{file("song.syx", dump(1000)), file("song.exl", exl(dump(1000)))}},
      {"ConvertsEveryByteValue",
       {"song.syx"},
       {file("song.syx", bytes)},
       0,
       converted("SONG.exl", bytes.size()),
       std::vector<Node>{file("song.syx", bytes), file("song.exl", exl(bytes))}},
      {"CutsALongerOutput",
       {"song.syx"},
       {file("song.syx", kSix), file("song.exl", std::string(100, 'x'))},
       0,
       converted("SONG.exl", 6),
       std::vector<Node>{file("song.syx", kSix), file("song.exl", kSixExl)}},
      {"GrowsAShorterOutput",
       {"song.syx"},
       {file("song.syx", kSix), file("song.exl", "abc")},
       0,
       converted("SONG.exl", 6),
       std::vector<Node>{file("song.syx", kSix), file("song.exl", kSixExl)}},

      // The output would be the input, by its name or through a link: nothing is written.
      {"RefusesOutputThatIsTheInput",
       {"song.exl"},
       {file("song.exl", small)},
       1,
       wouldOverwrite("SONG.exl"),
       {}},
      {"RefusesOutputLinkedToTheInput",
       {"song.syx"},
       {file("song.syx", small), symlink("song.exl", "song.syx")},
       1,
       wouldOverwrite("SONG.exl"),
       {}},
      {"RefusesOutputHardLinkedToTheInput",
       {"song.syx"},
       {file("song.syx", small), hardLink("song.exl", "song.syx")},
       1,
       wouldOverwrite("SONG.exl"),
       {}},

      // Letter case on the host: found whatever the case; created as typed.
      {"CreatesTheOutputAsTyped",
       {"Song.SYX"},
       {file("song.syx", kSix)},
       0,
       converted("SONG.exl", 6),
       std::vector<Node>{file("song.syx", kSix), file("Song.exl", kSixExl)}},
      {"FindsAnUpperCaseFile",
       {"song.syx"},
       {file("SONG.SYX", kSix)},
       0,
       converted("SONG.exl", 6),
       std::vector<Node>{file("SONG.SYX", kSix), file("song.exl", kSixExl)}},
      {"WritesAnExistingOutputOfOtherCase",
       {"song.syx"},
       {file("song.syx", kSix), file("SONG.EXL", "old")},
       0,
       converted("SONG.exl", 6),
       std::vector<Node>{file("song.syx", kSix), file("SONG.EXL", kSixExl)}},
      // The spelling typed wins over another that differs in case only.
      {"PrefersTheExactMatch",
       {"song.syx"},
       {file("SONG.SYX", "junk"), file("song.syx", kSix)},
       0,
       converted("SONG.exl", 6),
       std::vector<Node>{file("SONG.SYX", "junk"), file("song.syx", kSix), file("song.exl", kSixExl)}},
      {"MatchesDirectoriesIgnoringCase",
       {"dumps/song.syx"},
       {directory("Dumps"), file("Dumps/song.syx", kSix)},
       0,
       converted("DUMPS/SONG.exl", 6),
       std::vector<Node>{directory("Dumps"), file("Dumps/song.syx", kSix), file("Dumps/song.exl", kSixExl)}},
      {"TakesBackslashAsSeparator",
       {"dumps\\song.syx"},
       {directory("Dumps"), file("Dumps/song.syx", kSix)},
       0,
       converted("DUMPS\\SONG.exl", 6),
       std::vector<Node>{directory("Dumps"), file("Dumps/song.syx", kSix), file("Dumps/song.exl", kSixExl)}},
      {"ResolvesDotDot",
       {"a/../song.syx"},
       {directory("a"), file("song.syx", kSix)},
       0,
       converted("A/../SONG.exl", 6),
       std::vector<Node>{directory("a"), file("song.syx", kSix), file("song.exl", kSixExl)}},

      // The output lies beside its input: only the last component's dot
      // counts, so a dotted directory neither loses its name nor gains a
      // neighbour.
      {"DottedDirectory",
       {"v1.2/dump"},
       {directory("v1.2"), file("v1.2/dump", kSix), file("v1.exl", "unrelated")},
       0,
       converted("V1.2/DUMP.exl", 6),
       std::vector<Node>{directory("v1.2"), file("v1.2/dump", kSix), file("v1.exl", "unrelated"),
                         file("v1.2/dump.exl", kSixExl)}},
      {"HiddenDirectory",
       {".cache/dump"},
       {directory(".cache"), file(".cache/dump", kSix)},
       0,
       converted(".CACHE/DUMP.exl", 6),
       std::vector<Node>{directory(".cache"), file(".cache/dump", kSix), file(".cache/dump.exl", kSixExl)}},
      {"DottedDirectoriesAndName",
       {"a.b/c.d\\song.v2.syx"},
       {directory("a.b"), directory("a.b/c.d"), file("a.b/c.d/song.v2.syx", kSix)},
       0,
       converted("A.B/C.D\\SONG.V2.exl", 6),
       std::vector<Node>{directory("a.b"), directory("a.b/c.d"), file("a.b/c.d/song.v2.syx", kSix),
                         file("a.b/c.d/song.v2.exl", kSixExl)}},

      // Blanks: the arguments are joined with one blank each.
      {"JoinsTwoArguments",
       {"my", "song.syx"},
       {file("my song.syx", kSix)},
       0,
       converted("MY SONG.exl", 6),
       std::vector<Node>{file("my song.syx", kSix), file("my song.exl", kSixExl)}},
      {"TakesOneArgumentWithABlank",
       {"my song.syx"},
       {file("my song.syx", kSix)},
       0,
       converted("MY SONG.exl", 6),
       std::vector<Node>{file("my song.syx", kSix), file("my song.exl", kSixExl)}},
      // The 8.3 clauses are DOS's, not the host's.
      {"ConvertsALongHostName",
       {"roland_factory_bank-2024.syx"},
       {file("roland_factory_bank-2024.syx", kSix)},
       0,
       converted("ROLAND_FACTORY_BANK-2024.exl", 6),
       std::vector<Node>{file("roland_factory_bank-2024.syx", kSix),
                         file("roland_factory_bank-2024.exl", kSixExl)}},

      // Longer than 255 bytes: no counter wraps. Redirected output does not
      // wrap, and the item after the name starts a new line, an empty one too.
      {"LongNameNotSysEx",
       {kLongStem + ".syx"},
       {directory(kLongDirectory), file(kLongStem + ".syx", "junk")},
       1,
       notSysEx(expected::upperAscii(kLongStem) + ".SYX"),
       {}},
      {"LongNameConverted",
       {kLongStem + ".syx"},
       {directory(kLongDirectory), file(kLongStem + ".syx", kSix)},
       0,
       kVersionLine + expected::kNowMaking + "\r\n" + expected::upperAscii(kLongStem) + ".exl\r\n\r\n" +
           expected::kDone + "\r\n",
       std::vector<Node>{directory(kLongDirectory), file(kLongStem + ".syx", kSix),
                         file(kLongStem + ".exl", kSixExl)}},

      // Fatal reports for the failures the host maps.
      {"MissingDirectory", {"nodir/song.syx"}, {}, 2, report(Fault::PathNotFound), {}},
      {"FileAsDirectory", {"song.syx/x.syx"}, {file("song.syx", kSix)}, 2, report(Fault::PathNotFound), {}},
      {"Wildcard", {"*.syx"}, {file("song.syx", kSix)}, 2, report(Fault::BadFileName), {}},
      {"QuestionMark", {"song.sy?"}, {file("song.syx", kSix)}, 2, report(Fault::BadFileName), {}},
      {"DotDotAboveTheRoot", {aboveTheRoot()}, {}, 2, report(Fault::BadFileName), {}},
      {"ComponentTooLong", {std::string(300, 'a') + ".syx"}, {}, 2, report(Fault::BadFileName), {}},
      {"DriveLetter", {"c:song.syx"}, {file("song.syx", kSix)}, 2, report(Fault::NoSuchDrive), {}},
      {"DriveLetterWithRoot", {"C:\\dumps\\song.syx"}, {}, 2, report(Fault::NoSuchDrive), {}},
      {"DirectoryAsInput", {"song.syx"}, {directory("song.syx")}, 2, report(Fault::AccessDenied), {}},
      // A name that ends in a separator (or in "." or "..") names a directory.
      {"TrailingSlash", {"song.syx/"}, {file("song.syx", kSix)}, 2, report(Fault::AccessDenied), {}},
      {"TrailingBackslash", {"song.syx\\"}, {file("song.syx", kSix)}, 2, report(Fault::AccessDenied), {}},
      {"TrailingDot", {"song.syx/."}, {file("song.syx", kSix)}, 2, report(Fault::AccessDenied), {}},
      // Control characters a terminal obeys never reach it: a carriage
      // return or a line feed in the arguments, DEL, and the C1 controls
      // (U+009B is the terminal's command introducer).
      {"CarriageReturnInAName",
       {"song.syx\rXYZ"},
       {file("song.syx", kSix)},
       2,
       report(Fault::BadFileName),
       {}},
      {"LineFeedInAName", {"song.syx\nXYZ"}, {file("song.syx", kSix)}, 2, report(Fault::BadFileName), {}},
      {"DelInAName", {"so\x7fng.syx"}, {file("so\x7fng.syx", kSix)}, 2, report(Fault::BadFileName), {}},
      {"C1ControlInUtf8",
       {"a\xc2\x9b"
        "31m.syx"},
       {file("a\xc2\x9b"
             "31m.syx",
             kSix)},
       2,
       report(Fault::BadFileName),
       {}},
      {"C1ByteInALatin1Name",
       {"a\x9b"
        "31m.syx"},
       {file("a\x9b"
             "31m.syx",
             kSix)},
       2,
       report(Fault::BadFileName),
       {}},
      // In UTF-8 the bytes 0x80 to 0x9F follow a lead byte: U+2019 is E2 80 99.
      {"Utf8NameWithContinuationBytes",
       {"it\xe2\x80\x99s.syx"},
       {file("it\xe2\x80\x99s.syx", kSix)},
       0,
       converted("IT\xe2\x80\x99S.exl", 6),
       std::vector<Node>{file("it\xe2\x80\x99s.syx", kSix), file("it\xe2\x80\x99s.exl", kSixExl)}},
      {"FifoAsInput", {"song.syx"}, {fifo("song.syx")}, 2, report(Fault::AccessDenied), {}},
      // The output's open comes before the version line.
      {"DirectoryAsOutput",
       {"song.syx"},
       {file("song.syx", kSix), directory("song.exl")},
       2,
       report(Fault::AccessDenied),
       {}},
      // A link to nothing is no output to create through.
      {"DanglingLinkAsOutput",
       {"song.syx"},
       {file("song.syx", kSix), symlink("song.exl", "nowhere")},
       2,
       report(Fault::AccessDenied),
       {}},
      {"FifoAsOutput",
       {"song.syx"},
       {file("song.syx", kSix), fifo("song.exl")},
       2,
       report(Fault::AccessDenied),
       {}},
  };
}

class Outcome : public testing::TestWithParam<Case> {};

TEST_P(Outcome, ExactOutputStatusAndFiles) {
  const Case& c = GetParam();
  ScratchDir scratch;
  makeTree(scratch.path(), c.before);

  const RunResult result = runProgram({.args = c.args, .directory = scratch.path()});

  ASSERT_FALSE(result.timedOut) << "the program did not end within the limit";
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(maskAddresses(result.out), c.out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(snapshot(scratch.path()), describe(c.after.value_or(c.before)));
}

INSTANTIATE_TEST_SUITE_P(Harpfold, Outcome, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

// Standard output redirected to a file gets the same bytes as a pipe.
TEST(Redirection, StandardOutputToAFile) {
  ScratchDir scratch;
  ScratchDir outside;
  const RunResult result =
      runProgram({.args = {"song.syx"}, .directory = scratch.path(), .stdoutFile = outside / "out.txt"});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kNotFound + kBanner);
}

// Standard input from a pipe is redirected: no prompt, no wait.
TEST(Redirection, InputFromAPipeGivesNoPrompt) {
  ScratchDir scratch;
  const RunResult result =
      runProgram({.args = {"nodir/song.syx"}, .directory = scratch.path(), .input = Input::Pipe});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(maskAddresses(result.out), report(Fault::PathNotFound));
}

// The address names the call site: the same in every run, another for
// another site.
TEST(FatalReport, AddressIsTheSameInEveryRun) {
  ScratchDir scratch;
  makeTree(scratch.path(), {directory("in.syx"), file("out.syx", kSix), directory("out.exl")});
  const auto addressFor = [&](const std::string& name) {
    const RunResult result = runProgram({.args = {name}, .directory = scratch.path()});
    const std::vector<std::string> found = addresses(result.out);
    EXPECT_EQ(found.size(), 1u) << "in " << testing::PrintToString(result.out);
    return found.empty() ? std::string() : found.front();
  };
  const std::string inputOpen = addressFor("in.syx");
  EXPECT_EQ(addressFor("in.syx"), inputOpen);
  const std::string outputOpen = addressFor("out.syx");
  EXPECT_EQ(addressFor("out.syx"), outputOpen);
  EXPECT_NE(inputOpen, outputOpen);
}

// A read-only output on the host: refused, and untouched.
TEST(Permissions, ReadOnlyOutputIsRefused) {
  // A wrapper (valgrind) and its files may not be readable by uid 65534;
  // the plain run of the suite covers this case.
  if (std::getenv("HARPFOLD_E2E_WRAPPER") != nullptr) GTEST_SKIP() << "not run as uid 65534 under a wrapper";
  ScratchDir scratch;
  ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);  // an unprivileged run must enter it
  const std::vector<Node> files = {file("song.syx", kSix), file("song.exl", "old", 0444)};
  makeTree(scratch.path(), files);

  const RunResult result =
      runProgram({.args = {"song.syx"}, .directory = scratch.path(), .asUnprivileged = true});

  ASSERT_FALSE(result.timedOut);
  if (result.status == kCannotDrop) GTEST_SKIP() << "this system refuses a drop to uid 65534";
  ASSERT_NE(result.status, kCannotEnter) << "uid 65534 cannot enter " << scratch.path();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(maskAddresses(result.out), report(Fault::AccessDenied));
  EXPECT_EQ(snapshot(scratch.path()), describe(files));
}

#if defined(__linux__)
// A small tmpfs, unmounted again when the value goes.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& where, const char* options) : where_(where) {
    if (geteuid() != 0) {
      why_ = "mounting a tmpfs needs root";
    } else if (mkdir(where.c_str(), 0755) != 0 || mount("tmpfs", where.c_str(), "tmpfs", 0, options) != 0) {
      why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string where_;
  bool mounted_ = false;
  std::string why_;
};
#endif

// A disk that fills during the copy: "Disk full", and the output holds
// exactly the bytes stored, with the dots a byte-wise copy shows.
TEST(DiskFull, OutputHoldsWhatWasStored) {
#if defined(__linux__)
  ScratchDir scratch;
  const std::string data = dump(65535);
  makeTree(scratch.path(), {file("big.syx", data)});
  SmallFileSystem small(scratch / "small", "size=32k,mode=0755");
  if (!small.mounted()) GTEST_SKIP() << small.why();
  // The input stays outside the small file system; a link names it inside.
  ASSERT_EQ(::symlink((scratch / "big.syx").c_str(), (scratch / "small/big.syx").c_str()), 0);

  const RunResult result = runProgram({.args = {"big.syx"}, .directory = scratch / "small"});

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 2);
  const std::string stored = readFile(scratch / "small/big.exl");
  ASSERT_LT(stored.size(), 18 + data.size());
  EXPECT_EQ(stored, exl(data).substr(0, stored.size())) << "the output is not a prefix of the EXL file";
  // The byte that did not fit is data position stored - 18 + 1.
  const std::size_t failing = stored.size() < 18 ? 0 : stored.size() - 18 + 1;
  EXPECT_EQ(maskAddresses(result.out),
            kVersionLine + makingLine("BIG.exl", failing / 1000) + report(Fault::DiskFull));
  EXPECT_EQ(readFile(scratch / "big.syx"), data);
#else
  GTEST_SKIP() << "a small tmpfs is mounted on Linux only";
#endif
}

// A read-only file system on the host: "Permission denied".
TEST(ReadOnlyFileSystem, OutputCannotBeCreated) {
#if defined(__linux__)
  ScratchDir scratch;
  SmallFileSystem small(scratch / "ro", "size=64k,mode=0755");
  if (!small.mounted()) GTEST_SKIP() << small.why();
  makeTree(scratch / "ro", {file("song.syx", kSix)});
  if (mount("tmpfs", (scratch / "ro").c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "cannot make the tmpfs read-only: " << std::strerror(errno);
  }

  const RunResult result = runProgram({.args = {"song.syx"}, .directory = scratch / "ro"});

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(maskAddresses(result.out), report(Fault::WriteProtected));
  EXPECT_EQ(snapshot(scratch / "ro"), describe({file("song.syx", kSix)}));
#else
  GTEST_SKIP() << "a read-only tmpfs is mounted on Linux only";
#endif
}

}  // namespace
}  // namespace e2e
