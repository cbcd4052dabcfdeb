// The fault sweep over the real POSIX layer: every call of its table that
// can fail, failing with every error POSIX (and Linux) gives that call, a
// transfer also moving only half of what it was asked, on every path a run
// can take: fail the 1st, 2nd, 3rd ... call until the run makes no more of
// them. The files are real, in a scratch directory; the run is a call in
// this process.
//
// After each run, the checks every sweep makes (sweep_checks.h), with the
// faults that cannot matter on POSIX: an interrupted call, made again, and
// a short count, asked again for the rest; a lost console write; a name the
// layer cannot compare (the open files are compared instead) or a directory
// it cannot list (the names are spelled as they stand); a terminal query,
// whose failure says "not a terminal"; a lock the file system does not
// keep. And nothing left open, the terminal's mode put back, the signals held.
//
// Below it, the twins of the end-to-end cases that need root, a tmpfs or
// strace: here they never skip.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "exl/exl_header.h"
#include "faulty_posix.h"
#include "sweep_checks.h"

namespace harpfold::posix::test {
namespace {

using namespace harpfold::expected;
using sweep::Bytes;
using sweep::contentOf;
using sweep::Path;
using sweep::put;

// ------------------------------------------------------------ the model

// The fatal report's condition for each error, as POSIX describes the error.
Fault faultForErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return Fault::PathNotFound;
    case EROFS: return Fault::WriteProtected;  // the disk is write-protected
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return Fault::DiskFull;  // no room for the bytes
    case EIO: return Fault::DriveFailure;
    case ENOMEDIUM: return Fault::DriveNotReady;  // no disk in the drive
    case ENAMETOOLONG: return Fault::BadFileName;
    case EWOULDBLOCK: return Fault::SharingViolation;  // another program holds the file
    default: return Fault::AccessDenied;               // any other refusal
  }
}

// The errors each call can give, from its POSIX and Linux manual pages (the
// file systems' own EIO included), and whether it can move fewer bytes
// than asked. sigprocmask fails only for arguments the layer never gives.
struct CallErrors {
  Call call;
  std::vector<int> errors;
  bool shortCount = false;
};
const std::vector<CallErrors>& everyCallError() {
  static const std::vector<CallErrors> table = {
      {Call::Open,
       {EACCES, EPERM, EROFS, ENOSPC, EDQUOT, EIO, EINTR, ENOENT, ENOTDIR, ENAMETOOLONG, ELOOP, EISDIR,
        EMFILE, ENFILE, EEXIST, ENOMEDIUM}},
      {Call::Fstat, {EIO, EOVERFLOW}},
      {Call::Stat, {EACCES, EIO, ELOOP, ENAMETOOLONG, ENOENT, ENOTDIR, EOVERFLOW}},
      {Call::Lstat, {EACCES, EIO, ELOOP, ENAMETOOLONG, ENOENT, ENOTDIR, EOVERFLOW}},
      {Call::Pread, {EINTR, EIO, EISDIR}, true},
      {Call::Pwrite, {EINTR, EIO, ENOSPC, EDQUOT, EFBIG, EPERM}, true},
      {Call::Flock, {EINTR, EWOULDBLOCK, ENOLCK, EINVAL}},
      {Call::Ftruncate, {EINTR, EIO, EPERM}},
      {Call::Close, {EINTR, EIO, ENOSPC, EDQUOT}},
      {Call::Getcwd, {EACCES, ENOENT, ENAMETOOLONG, ERANGE}},
      {Call::Getdents64, {EIO, ENOENT}},
      {Call::Poll, {EINTR, ENOMEM}},
      {Call::Read, {EINTR, EIO}},
      {Call::Write, {EINTR, EIO, ENOSPC, EDQUOT, EFBIG, EPIPE, EAGAIN}, true},
      {Call::Ioctl, {ENOTTY, EIO}},
      {Call::Isatty, {ENOTTY}},
      {Call::Tcgetattr, {ENOTTY, EIO}},
      {Call::Tcsetattr, {EINTR, EIO}},
      {Call::Tcflush, {ENOTTY, EIO}},
      {Call::Sigprocmask, {}},
  };
  return table;
}

std::string kindName(const Failure& failure) {
  return failure.shortCount ? std::string("a short count") : std::string(strerrorname_np(failure.error));
}

// What the model says a failed call must do to the run, and the fault a
// report must name.
sweep::Expect expectFor(const FiredCall& f, const Failure& failure, Fault& decided) {
  using sweep::Expect;
  decided = faultForErrno(failure.error);
  if (failure.shortCount || failure.error == EINTR) return Expect::Harmless;
  switch (f.call) {
    case Call::Write: return Expect::ConsoleWriteLost;
    case Call::Poll: return Expect::CannotStart;
    // A terminal test that fails says "not a terminal".
    case Call::Ioctl:
    case Call::Isatty: return Expect::NoKeyPrompt;
    case Call::Stat:  // the open files are compared instead
    case Call::Getdents64:
    case Call::Tcgetattr:
    case Call::Tcsetattr:
    case Call::Tcflush:
    case Call::Read: return Expect::Harmless;
    case Call::Flock: return failure.error == EWOULDBLOCK ? Expect::Report : Expect::Harmless;
    case Call::Open:
      if (f.role == Role::Directory) return Expect::Harmless;
      // Not there as spelled: the listing finds it, and it is opened again.
      if (failure.error == ENOENT && !f.creates) return Expect::Harmless;
      return Expect::Report;
    case Call::Close: return f.role == Role::Directory ? Expect::Harmless : Expect::Report;
    default: return Expect::Report;
  }
}

sweep::Hit hitOf(const FiredCall& f) {
  using sweep::Act;
  const Act act = f.call == Call::Close       ? Act::Close
                  : f.call == Call::Ftruncate ? Act::Empty
                  : f.call == Call::Pwrite    ? Act::Write
                  : f.call == Call::Pread     ? Act::Read
                                              : Act::Other;
  return Plan::hitOf(f, act);
}

// ------------------------------------------------------------ the runs

// The scratch directory the runs work in, made once and removed at the end.
class Scratch {
 public:
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/harpfold-sweep-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& scratch() {
  static Scratch dir;
  return dir.path();
}

struct SweptRun {
  sweep::Outcome seen;
  std::optional<FiredCall> fired;
  bool reached;
};

// One run of `path` in the scratch directory, made its current directory
// for the run: its files put there first (and whatever `setUp` adds), read
// back after; what else the run leaves stays there until the next.
SweptRun runPath(const Path& path, std::size_t buffer, const std::function<void(FaultyPosix&)>& arrange = {},
                 const std::function<void(const std::string& dir)>& setUp = {}) {
  const std::string& dir = scratch();
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    std::filesystem::remove_all(entry.path());
  const std::string input = dir + "/" + std::string(sweep::inputNameOf(path));
  const std::string output = dir + "/" + std::string(path.program->outputName);
  if (path.input) put(input, *path.input);
  if (path.output) put(output, *path.output);
  if (setUp) setUp(dir);

  FaultyPosix system;
  if (path.freeBytes) system.setFreeBytes(*path.freeBytes);
  system.setTerminal(path.onScreen);
  if (arrange) arrange(system);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const int status = runOn(system, path.typed, buffer, *path.program);
  std::filesystem::current_path(before);

  const std::string unclean = system.unclean() + (setUp ? "" : sweep::leftBehind(dir, {input, output}));
  return {{status, system.console(), contentOf(input), contentOf(output), unclean},
          system.fired(),
          system.reached()};
}

// ------------------------------------------------------------ the sweep

// Every way each call of the table can fail, and the run of `path` with
// the `n`th such call failing so.
std::vector<sweep::Way> everyWay(const Path& path, std::size_t buffer) {
  std::vector<sweep::Way> ways;
  for (const CallErrors& row : everyCallError()) {
    std::vector<Failure> failures;
    for (int error : row.errors) failures.push_back({error, false});
    if (row.shortCount) failures.push_back({0, true});
    for (const Failure& failure : failures) {
      const Call call = row.call;
      ways.push_back({kindName(failure) + " at " + std::string(callName(call)), [=, &path](int n) {
                        const SweptRun o = runPath(
                            path, buffer, [&](FaultyPosix& system) { system.failCall(call, n, failure); });
                        sweep::Faulted f{o.reached, o.fired.has_value(), o.seen, {}, {}, Fault::None, {}};
                        if (o.fired) {
                          f.expect = expectFor(*o.fired, failure, f.decided);
                          f.hit = hitOf(*o.fired);
                        }
                        return f;
                      }});
    }
  }
  return ways;
}

TEST(PosixSweep, EveryCallOnEveryPathWithEveryErrorItsSystemGives) {
  ASSERT_FALSE(scratch().empty());
  std::size_t runs = 0;
  std::size_t ways = 0;
  for (const Path& path : sweep::everyPath()) {
    for (std::size_t buffer : path.buffers) {
      const SweptRun base = runPath(path, buffer);
      ASSERT_EQ(sweep::judgeBase(path, base.seen), "") << path.why << "\n" << escaped(base.seen.console);
      const std::vector<sweep::Way> every = everyWay(path, buffer);
      ways = every.size();
      runs += 1 + sweep::sweepWays(path, buffer, base.seen, every,
                                   [](const std::string& what) { ADD_FAILURE() << what; });
    }
  }
  std::printf("the sweep made %zu runs: %zu calls, %zu ways a call fails\n", runs, everyCallError().size(),
              ways);
}

// ------------------------------------------------------------ the twins
//
// The end-to-end cases that skip without root, a tmpfs or strace, each
// with its failure made by the table instead: named after the case.

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// What the scratch directory holds after a run: each entry's name, and its
// bytes or where its link points.
std::map<std::string, std::string> listing() {
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(scratch())) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      found[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    } else {
      const auto bytes = contentOf(entry.path().string());
      found[name] = bytes ? std::string(bytes->begin(), bytes->end()) : std::string("?");
    }
  }
  return found;
}

Path pathFor(const char* why, const Bytes& input, std::optional<Bytes> output = std::nullopt) {
  return {why, "song.syx", input, std::move(output), std::nullopt, false, 0, {}};
}

// DiskFull.OutputHoldsWhatWasStored: the disk fills at every byte of the
// output in turn, and at every 997th of the largest dump's.
TEST(PosixTwins, TheDiskFillingAtEveryByte) {
  for (const Path& path :
       {pathFor("2,500 bytes", sysexDump(2500)), pathFor("65,535 bytes", sysexDump(65535))}) {
    const std::size_t whole = exlFileFor(*path.input).size();
    for (std::size_t buffer : {std::size_t{19}, std::size_t{1000}, kWholeExlSize}) {
      for (std::size_t free = 0; free <= whole; free += whole > 3000 ? 997 : 1) {
        SCOPED_TRACE(std::string(path.why) + ", copy buffer " + std::to_string(buffer) + ", " +
                     std::to_string(free) + " bytes free");
        Path filled = path;
        filled.freeBytes = free;
        const std::string why = sweep::judgeFilledDisk(filled, free, runPath(filled, buffer).seen);
        EXPECT_EQ(why, "");
        if (!why.empty()) break;
      }
    }
  }
}

// Hostile.DumpsAtTheSizeLimitOnAFullDisk: the largest dump fails with
// "Disk full"; one byte more is refused for its size before a byte is
// written, the full disk not mattering.
TEST(PosixTwins, DumpsAtTheSizeLimitOnAFullDisk) {
  Path largest = pathFor("the largest dump", sysexDump(65535));
  largest.freeBytes = 8192;
  EXPECT_EQ(sweep::judgeFilledDisk(largest, 8192, runPath(largest, kWholeExlSize).seen), "");

  Path tooLarge = pathFor("too large", sysexDump(65536));
  tooLarge.freeBytes = 0;
  const SweptRun refused = runPath(tooLarge, kWholeExlSize);
  EXPECT_EQ(refused.seen.status, 1);
  EXPECT_EQ(refused.seen.console, redirected(expected::tooLarge("SONG.exl")));
  EXPECT_EQ(refused.seen.output, Bytes{});
  EXPECT_EQ(refused.seen.input, tooLarge.input);
  EXPECT_EQ(refused.seen.unclean, "");
}

// Permissions.ReadOnlyOutputIsRefused, ReadOnlyFileSystem.OutputCannotBeCreated:
// the output's open for writing refused by the system, the files as they were.
TEST(PosixTwins, TheOutputsOpenRefused) {
  struct Case {
    const char* why;
    std::optional<Bytes> output;
    int error;
    Fault reported;
  };
  const Case cases[] = {
      {"an existing output this user may not write", bytesOf("old"), EACCES, Fault::AccessDenied},
      {"a read-only file system", std::nullopt, EROFS, Fault::WriteProtected},
  };
  for (const Case& c : cases) {
    const Path path = pathFor(c.why, sysexDump(6), c.output);
    const SweptRun r = runPath(path, kWholeExlSize, [&](FaultyPosix& system) {
      system.atOpenForWriting("song.exl", [&] { return c.error; });
    });
    EXPECT_EQ(r.seen.status, 2) << c.why;
    EXPECT_EQ(maskAddresses(r.seen.console), reportLine(reportTextFor(c.reported), "XXXX:XXXX")) << c.why;
    EXPECT_EQ(r.seen.input, path.input) << c.why;
    EXPECT_EQ(r.seen.output, c.output) << c.why;
    EXPECT_EQ(r.seen.unclean, "") << c.why;
  }
}

// Hostile.AnInputThatChangesSizeWhileItIsRead: the input changes between
// its check and the copy's read, the third. Shrunk, the copy cannot be
// whole: "Path/File access error", the output the header and the bytes
// that were there. Grown, the dump is the N bytes its check measured.
TEST(PosixTwins, AnInputThatChangesSizeWhileItIsRead) {
  struct Case {
    const char* why;
    std::size_t cutTo;  // 0: grows instead
  };
  const Case cases[] = {{"shrinks to 1500 bytes", 1500}, {"grows by 3000 bytes", 0}};
  const Bytes original = sysexDump(2500);
  const Bytes whole = exlFileFor(original);
  for (const Case& c : cases) {
    const SweptRun r = runPath(pathFor(c.why, original), kWholeExlSize, [&](FaultyPosix& system) {
      system.beforeCall(Call::Pread, 3, [&] {
        const std::string input = scratch() + "/song.syx";
        if (c.cutTo != 0) {
          std::filesystem::resize_file(input, c.cutTo);
        } else {
          std::ofstream(input, std::ios::binary | std::ios::app) << std::string(3000, '\x55');
        }
      });
    });
    EXPECT_EQ(r.seen.unclean, "") << c.why;
    if (c.cutTo != 0) {
      EXPECT_EQ(r.seen.status, 2) << c.why;
      EXPECT_EQ(r.seen.output,
                Bytes(whole.begin(), whole.begin() + 18 + static_cast<std::ptrdiff_t>(c.cutTo)));
      EXPECT_EQ(maskAddresses(r.seen.console),
                kVersionLine + "\r\n" + redirected(making("SONG.exl", (c.cutTo + 1) / 1000)) +
                    reportLine(reportTextFor(Fault::AccessDenied), "XXXX:XXXX"));
    } else {
      EXPECT_EQ(r.seen.status, 0) << c.why;
      EXPECT_EQ(r.seen.output, whole);
      EXPECT_EQ(r.seen.console, redirected(converted("SONG.exl", original.size())));
    }
  }
}

// Race.TheOutputNameSwappedForALinkToTheInput: after the name test, just
// before the output's open, its name is swapped for a link to the input.
// The open files are compared before a byte is written: the input stays
// whole and the run is the overwrite refusal; with no output, the open is
// the create, which never takes a name that exists.
TEST(PosixTwins, TheOutputNameSwappedForALinkToTheInput) {
  struct Case {
    const char* why;
    bool existingOutput;
    bool symbolic;
    int status;
    std::string console;
  };
  const Case cases[] = {
      {"an existing output, a symbolic link", true, true, 1, redirected(wouldOverwrite("SONG.exl"))},
      {"an existing output, a hard link", true, false, 1, redirected(wouldOverwrite("SONG.exl"))},
      {"a new output, a symbolic link", false, true, 2,
       reportLine(reportTextFor(Fault::AccessDenied), "XXXX:XXXX")},
  };
  const Bytes song = sysexDump(2500);
  for (const Case& c : cases) {
    const Path path = pathFor(c.why, song, c.existingOutput ? std::optional(bytesOf("old")) : std::nullopt);
    bool swapped = false;
    const SweptRun r = runPath(
        path, kWholeExlSize,
        [&](FaultyPosix& system) {
          system.atOpenForWriting("song.exl", [&] {
            std::filesystem::rename(scratch() + "/swap", scratch() + "/song.exl");
            swapped = true;
            return 0;
          });
        },
        [&](const std::string& dir) {
          if (c.symbolic) {
            std::filesystem::create_symlink("song.syx", dir + "/swap");
          } else {
            std::filesystem::create_hard_link(dir + "/song.syx", dir + "/swap");
          }
        });
    ASSERT_TRUE(swapped) << c.why << ": the output's open never came";
    EXPECT_EQ(r.seen.status, c.status) << c.why;
    EXPECT_EQ(maskAddresses(r.seen.console), c.console) << c.why;
    EXPECT_EQ(r.seen.unclean, "") << c.why;
    const std::string songText(song.begin(), song.end());
    const std::map<std::string, std::string> after = {
        {"song.syx", songText}, {"song.exl", c.symbolic ? "link to song.syx" : songText}};
    EXPECT_EQ(listing(), after) << c.why;
  }
}

}  // namespace
}  // namespace harpfold::posix::test
