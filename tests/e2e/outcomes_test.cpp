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

using expected::fixtures::kSix;

std::string aboveTheRoot() {
  std::string name;
  for (int i = 0; i < 100; ++i) name += "../";
  return name + "song.syx";
}

struct Case {
  std::string name;
  std::vector<std::string> args;
  std::vector<Node> before;
  int status;
  std::string out;                         // fatal-report addresses masked as XXXX:XXXX
  std::optional<std::vector<Node>> after;  // the same as before when not given
  std::string program = "harpfold";
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// The cases every platform shares that the host runs, then the host's own:
// what only a host file system holds (FIFOs, a dangling link, two names
// that differ in case only) and the names only the host takes so.
std::vector<Case> cases() {
  std::vector<Case> all;
  for (const expected::Case& c : expected::sharedCases()) {
    if ((c.platforms & expected::kHost) == 0) continue;
    all.push_back({c.name, c.args, nodes(c.before), c.outcome.status, c.outcome.console,
                   nodes(expected::filesAfter(c)), c.program});
  }
  const std::vector<Case> own = {
      // The spelling typed wins over another that differs in case only.
      {"prefers_the_exact_match",
       {"song.syx"},
       {file("SONG.SYX", "junk"), file("song.syx", kSix)},
       0,
       converted("SONG.exl", 6),
       std::vector<Node>{file("SONG.SYX", "junk"), file("song.syx", kSix),
                         file("song.exl", expected::fixtures::kSixExl)}},
      {"dot_dot_above_the_root", {aboveTheRoot()}, {}, 2, report(Fault::BadFileName), {}},
      // In a name that is not UTF-8, a byte of the C1 range is the control.
      {"c1_byte_in_a_latin1_name",
       {"a\x9b"
        "31m.syx"},
       {file("a\x9b"
             "31m.syx",
             kSix)},
       2,
       report(Fault::BadFileName),
       {}},
      {"fifo_as_input", {"song.syx"}, {fifo("song.syx")}, 2, report(Fault::AccessDenied), {}},
      // A link to nothing is no output to create through.
      {"dangling_link_as_output",
       {"song.syx"},
       {file("song.syx", kSix), symlink("song.exl", "nowhere")},
       2,
       report(Fault::AccessDenied),
       {}},
      {"fifo_as_output",
       {"song.syx"},
       {file("song.syx", kSix), fifo("song.exl")},
       2,
       report(Fault::AccessDenied),
       {}},
  };
  all.insert(all.end(), own.begin(), own.end());
  return all;
}

class Outcome : public testing::TestWithParam<Case> {};

TEST_P(Outcome, ExactOutputStatusAndFiles) {
  const Case& c = GetParam();
  ScratchDir scratch;
  makeTree(scratch.path(), c.before);

  ASSERT_TRUE(c.program == "harpfold" || c.program == "exl2syx") << "no program " << c.program;
  const RunResult result = runProgram(
      {.args = c.args, .directory = scratch.path(), .program = c.program == "exl2syx" ? kExl2syx : kProgram});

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

// A read-only output on the host: refused, and untouched. Its twin in the
// POSIX fault sweep (PosixTwins) needs no other user.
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
// exactly the bytes stored, with the dots a byte-wise copy shows. Its twin
// in the POSIX fault sweep (PosixTwins) needs no tmpfs.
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

// A read-only file system on the host: "Permission denied". Its twin in
// the POSIX fault sweep (PosixTwins) needs no tmpfs.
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
