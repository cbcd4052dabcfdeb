// What a hostile caller can do to the process rather than to its input:
// start it with its standard handles closed, under small resource limits,
// twice at once on one output, or swap the output's name for a link to the
// input while the program opens it. The program never writes its console
// text into a file, never dies of a limit, and never destroys the input or
// reports a mixed file as converted.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

// The program started with `redirections` (closing handles, say), under
// `limit` (prlimit's option, in bytes) when one is given.
std::vector<std::string> underShell(const std::string& redirections, const std::string& limit = "") {
  return {"sh", "-c",
          "exec " + (limit.empty() ? "" : "prlimit " + limit + " ") + "\"$0\" \"$@\" " + redirections};
}

bool underWrapper() { return std::getenv("HARPFOLD_E2E_WRAPPER") != nullptr; }

std::string upper(std::string text) {
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

// Started with standard input and output closed, the program's files would
// take handles 0 and 1 and its console text would land in the output. Each
// closed handle is the null device instead: the console text is lost, the
// files are exact, and the status tells the outcome.
TEST(ClosedHandles, TheConsoleTextNeverReachesAFile) {
  // With a name this long the console's buffer fills among the dots, while
  // the output is written, and again in the size refusal.
  const std::string outer(200, 'd');
  const std::string dir = outer + "/" + std::string(200, 'e');
  const std::vector<Node> dirs = {directory(outer), directory(dir)};
  const auto with = [&](std::vector<Node> files) {
    std::vector<Node> nodes = dirs;
    nodes.insert(nodes.end(), files.begin(), files.end());
    return nodes;
  };
  const std::string song = dump(65535);
  const std::string big = dump(65536);
  struct Case {
    const char* why;
    std::string redirections;
    std::string limit;
    std::vector<Node> before;
    std::string arg;
    int status;
    std::vector<Node> after;
  };
  const Case cases[] = {
      {"converted with a long name", "<&- >&-", "", with({file(dir + "/song.syx", song)}), dir + "/song.syx",
       0, with({file(dir + "/song.syx", song), file(dir + "/song.exl", exl(song))})},
      {"converted with all three closed", "<&- >&- 2>&-", "", with({file(dir + "/song.syx", song)}),
       dir + "/song.syx", 0, with({file(dir + "/song.syx", song), file(dir + "/song.exl", exl(song))})},
      {"the size refusal keeps an existing output", "<&- >&-", "",
       with({file(dir + "/big.syx", big), file(dir + "/big.exl", "keep me")}), dir + "/big.syx", 1,
       with({file(dir + "/big.syx", big), file(dir + "/big.exl", "keep me")})},
      // The report's line end flushes the console at once, while the output is open.
      {"a fatal error (a file-size limit) after the output's open",
       "<&- >&-",
       "--fsize=1024",
       {file("song.syx", song)},
       "song.syx",
       2,
       {file("song.syx", song), file("song.exl", exl(song).substr(0, 1024))}},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    makeTree(scratch.path(), c.before);
    const RunResult r = runProgram(
        {.args = {c.arg}, .directory = scratch.path(), .under = underShell(c.redirections, c.limit)});
    EXPECT_FALSE(r.timedOut) << c.why;
    EXPECT_EQ(r.status, c.status) << c.why << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.why << ": standard output is closed";
    EXPECT_EQ(snapshot(scratch.path()), describe(c.after)) << c.why;
  }
}

// A file-size limit (ulimit -f) is a full disk: the write past it is "Disk
// full" and the output keeps what was stored, even when nothing could be;
// the program is not killed by the limit's signal.
TEST(Limits, AFileSizeLimitIsAFullDisk) {
  struct Case {
    const char* why;
    std::size_t stored;
  };
  const Case cases[] = {{"room for 2048 bytes", 2048}, {"no room at all", 0}};
  for (const Case& c : cases) {
    ScratchDir scratch;
    const std::string song = dump(5000);
    makeTree(scratch.path(), {file("song.syx", song)});
    const RunResult r = runProgram({.args = {"song.syx"},
                                    .directory = scratch.path(),
                                    .under = {"prlimit", "--fsize=" + std::to_string(c.stored)}});
    const std::size_t stored = c.stored;
    EXPECT_EQ(r.status, 2) << c.why << "\n" << r.out;
    // The byte that did not fit is data position stored - 18 + 1.
    const std::size_t failing = stored < 18 ? 0 : stored - 18 + 1;
    EXPECT_EQ(maskAddresses(r.out),
              kVersionLine + makingLine("SONG.exl", failing / 1000) + report(Fault::DiskFull))
        << c.why;
    EXPECT_EQ(snapshot(scratch.path()),
              describe({file("song.syx", song), file("song.exl", exl(song).substr(0, stored))}))
        << c.why;
  }
}

// A small stack (ulimit -s 24) is enough: no buffer of any size lives on
// it, not even the directory listing a new output's lookup makes.
TEST(Limits, ASmallStackIsEnough) {
  if (underWrapper()) GTEST_SKIP() << "a wrapper such as valgrind needs a stack of its own";
  struct Case {
    const char* why;
    std::vector<Node> before;
    std::string arg;
    std::vector<Node> after;
  };
  const std::string song = dump(3000);
  const Case cases[] = {
      {"a new output",
       {file("song.syx", song)},
       "song.syx",
       {file("song.syx", song), file("song.exl", exl(song))}},
      {"an input found ignoring case, in a directory found so",
       {directory("Dumps"), file("Dumps/SONG.SYX", song)},
       "dumps/song.syx",
       {directory("Dumps"), file("Dumps/SONG.SYX", song), file("Dumps/song.exl", exl(song))}},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    makeTree(scratch.path(), c.before);
    const RunResult r =
        runProgram({.args = {c.arg}, .directory = scratch.path(), .under = {"prlimit", "--stack=24576"}});
    EXPECT_EQ(r.status, 0) << c.why << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, converted(upper(c.arg.substr(0, c.arg.size() - 4)) + ".exl", song.size())) << c.why;
    EXPECT_EQ(snapshot(scratch.path()), describe(c.after)) << c.why;
  }
}

// Two runs into one output at once (a.syx and a.mid both give a.exl). The
// output is held for the whole run, so a second run finds it held and gets
// "Permission denied"; never is a mixed file reported as converted. The
// two dumps differ in length, so that a mix shows.
TEST(Concurrent, TwoRunsIntoOneOutput) {
  const int pairs = underWrapper() ? 10 : 200;
  ScratchDir scratch;
  const std::string small = dump(6);
  const std::string large = dump(65535);
  makeTree(scratch.path(), {file("a.syx", small), file("a.mid", large)});
  const std::string held = report(Fault::SharingViolation);
  int mixedSuccesses = 0;
  int otherEnds = 0;
  int refusals = 0;
  for (int i = 0; i < pairs; ++i) {
    if (i % 2 == 0) unlink((scratch / "a.exl").c_str());  // a new output, then an existing one
    RunResult first{};
    RunResult second{};
    std::thread other([&] { second = runProgram({.args = {"a.mid"}, .directory = scratch.path()}); });
    first = runProgram({.args = {"a.syx"}, .directory = scratch.path()});
    other.join();

    const std::string final = readFile(scratch / "a.exl");
    const bool firstDone = first.status == 0 && first.out == converted("A.exl", small.size());
    const bool secondDone = second.status == 0 && second.out == converted("A.exl", large.size());
    const bool firstHeld = first.status == 2 && maskAddresses(first.out) == held;
    const bool secondHeld = second.status == 2 && maskAddresses(second.out) == held;
    refusals += (firstHeld ? 1 : 0) + (secondHeld ? 1 : 0);
    if ((!firstDone && !firstHeld) || (!secondDone && !secondHeld) || (firstHeld && secondHeld)) {
      ++otherEnds;
      ADD_FAILURE() << "pair " << i << ": a run ended otherwise\n"
                    << first.status << " " << testing::PrintToString(first.out) << "\n"
                    << second.status << " " << testing::PrintToString(second.out);
      continue;
    }
    // Both converted: the later one's file stands. One converted: its file.
    const bool fileOk = (firstDone && final == exl(small)) || (secondDone && final == exl(large));
    if (!fileOk) ++mixedSuccesses;
  }
  std::printf("%d pairs: %d mixed files reported as converted, %d runs refused as held, %d other ends\n",
              pairs, mixedSuccesses, refusals, otherEnds);
  EXPECT_EQ(mixedSuccesses, 0) << "of " << pairs << " pairs";
}

// The name test comes before the output's open; strace holds the open back
// for a second, in which the output's name is swapped for a link to the
// input. The open files are compared before a byte is
// written: the input stays whole and the run is the overwrite refusal.
// Its twin in the POSIX fault sweep (PosixTwins) needs no strace.
TEST(Race, TheOutputNameSwappedForALinkToTheInput) {
  if (underWrapper()) GTEST_SKIP() << "runs under strace, not under a wrapper";
  if (access("/usr/bin/strace", X_OK) != 0 || std::system("strace -qq -o /dev/null true") != 0) {
    GTEST_SKIP() << "strace is not installed, or may not trace here";
  }
  struct Case {
    const char* why;
    bool existingOutput;
    bool symbolic;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"an existing output, a symbolic link", true, true, 1, wouldOverwrite("SONG.exl")},
      {"an existing output, a hard link", true, false, 1, wouldOverwrite("SONG.exl")},
      // No output: the open is the create, which never takes a name that exists.
      {"a new output, a symbolic link", false, true, 2, report(Fault::AccessDenied)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir scratch;
    ScratchDir logs;
    const std::string song = dump(2500);
    std::vector<Node> nodes = {file("song.syx", song)};
    if (c.existingOutput) nodes.push_back(file("song.exl", "old"));
    nodes.push_back(c.symbolic ? symlink("swap", "song.syx") : hardLink("swap", "song.syx"));
    makeTree(scratch.path(), nodes);
    const std::string log = logs / "strace.log";

    // strace logs the held open's start before it holds it.
    std::atomic<bool> swapped{false};
    std::thread swapper([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = access(log.c_str(), R_OK) == 0 ? readFile(log) : "";
        if (text.find("\"song.exl\", O_WRONLY") != std::string::npos) {
          swapped = rename((scratch / "swap").c_str(), (scratch / "song.exl").c_str()) == 0;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const RunResult r =
        runProgram({.args = {"song.syx"},
                    .directory = scratch.path(),
                    .limit = std::chrono::seconds(15),
                    // Only the calls on the output's name are traced and held:
                    // the first openat of it is its open for writing.
                    .under = {"strace", "-f", "-qq", "-o", log, "-P", "song.exl", "-e", "trace=openat", "-e",
                              "inject=openat:delay_enter=1000000:when=1"}});
    swapper.join();
    ASSERT_TRUE(swapped) << "the output's open never came:\n" << readFile(log);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(maskAddresses(r.out), c.out);
    EXPECT_EQ(readFile(scratch / "song.syx"), song) << "the input was changed";
    struct stat status {};
    EXPECT_EQ(lstat((scratch / "song.exl").c_str(), &status), 0);
    EXPECT_EQ(S_ISLNK(status.st_mode), c.symbolic) << "the swapped-in link is still there";
  }
}

}  // namespace
}  // namespace e2e
