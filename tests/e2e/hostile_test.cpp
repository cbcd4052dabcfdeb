// Hostile inputs on the host, end to end: files that are not regular files,
// as input and as output, directly and through a link; very long names;
// every byte a host name may hold; a current directory with a backslash in
// its name; a full disk at the size limit. The program never blocks, never
// touches what it must not, and answers with its own refusal or report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/inotify.h>
#include <sys/mount.h>
#endif

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

// A listening Unix socket at `path`, closed with the value.
class Socket {
 public:
  explicit Socket(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    bound_ =
        bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 1) == 0;
  }
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  bool bound() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

const std::string kAccess = expected::reportTextFor(Fault::AccessDenied);

// Each entry of `dir` with its kind and size, links not followed: what
// snapshot() gives for files, without opening a socket or a FIFO.
std::map<std::string, std::string> listing(const std::string& dir) {
  std::map<std::string, std::string> entries;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(d)) {
      struct stat status;
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || lstat((dir + "/" + name).c_str(), &status) != 0) continue;
      entries[name] = std::to_string(status.st_mode & S_IFMT) + " " + std::to_string(status.st_size);
      if (S_ISREG(status.st_mode))
        entries[name] += " " + std::to_string(std::hash<std::string>{}(readFile(dir + "/" + name)));
    }
    closedir(d);
  }
  return entries;
}

struct Special {
  const char* what;
  std::string name;  // in the scratch directory, as the command line gives it
  const char* why;
};

// Everything that is not a regular file, for the input's or the output's
// name: a FIFO (which would block an ordinary open), a socket, the
// character devices, a directory, and a link to each.
std::vector<Special> specials() {
  return {
      {"a FIFO", "pipe", "no reader or writer would ever come"},
      {"a socket", "sock", "cannot be opened as a file"},
      {"/dev/zero through a link", "zero", "endless; never a dump"},
      {"/dev/null through a link", "null", "a device, not a file, though it is empty"},
      {"a directory", "dir", "holds no bytes"},
      {"a link to a FIFO", "to-pipe", "the link is followed"},
      {"a link to a socket", "to-sock", "the link is followed"},
      {"a link to the link to /dev/zero", "to-zero", "every link is followed"},
      {"a link to a directory", "to-dir", "the link is followed"},
  };
}

// Each of those special files, under the names above plus `extension`.
std::unique_ptr<Socket> makeSpecials(const ScratchDir& scratch, const std::string& extension) {
  makeTree(
      scratch.path(),
      {fifo("pipe" + extension), directory("dir" + extension), symlink("zero" + extension, "/dev/zero"),
       symlink("null" + extension, "/dev/null"), symlink("to-pipe" + extension, "pipe" + extension),
       symlink("to-sock" + extension, "sock" + extension), symlink("to-zero" + extension, "zero" + extension),
       symlink("to-dir" + extension, "dir" + extension)});
  return std::make_unique<Socket>(scratch / ("sock" + extension));
}

// Each special file as the input's name, and as the output's beside a
// dump: refused at its open with the access report and nothing else (the
// output is opened before anything is printed), without blocking, and
// nothing created or changed.
TEST(Hostile, ASpecialFileAsTheInputOrTheOutputIsRefusedWithoutBlocking) {
  struct Role {
    const char* what;
    const char* extension;  // added to the device's name
    bool dumpBeside;        // a dump of the input's name
  };
  const Role roles[] = {{"the input", ".syx", false}, {"the output", ".exl", true}};
  for (const Role& role : roles) {
    for (const Special& s : specials()) {
      ScratchDir scratch;
      if (role.dumpBeside) makeTree(scratch.path(), {file(s.name + ".syx", dump(2500))});
      const auto socket = makeSpecials(scratch, role.extension);
      if (!socket->bound()) GTEST_SKIP() << "no Unix socket can be bound here";
      const auto before = listing(scratch.path());
      const RunResult r = runProgram({.args = {s.name + ".syx"}, .directory = scratch.path()});
      EXPECT_FALSE(r.timedOut) << s.what << " as " << role.what << " blocked the program";
      // /dev/null and /dev/zero are character devices: a user named no dump.
      EXPECT_EQ(r.status, 2) << s.what << " as " << role.what << " (" << s.why << ")\n" << r.out;
      EXPECT_EQ(maskAddresses(r.out), report(kAccess))
          << s.what << " as " << role.what << " (" << s.why << ")";
      EXPECT_EQ(listing(scratch.path()), before)
          << s.what << " as " << role.what << ": nothing may be created or changed";
    }
  }
}

TEST(Hostile, TheCharacterDevicesByTheirOwnNames) {
  for (const char* device : {"/dev/zero", "/dev/null"}) {
    ScratchDir scratch;
    const RunResult r = runProgram({.args = {device}, .directory = scratch.path()});
    EXPECT_FALSE(r.timedOut) << device;
    EXPECT_EQ(r.status, 2) << device << "\n" << r.out;
    EXPECT_EQ(maskAddresses(r.out), report(kAccess)) << device;
    EXPECT_TRUE(listing(scratch.path()).empty()) << device << ": nothing may be created";
  }
}

// The host's path limit is 4,095 bytes and a component's 255; the
// program's own limits are none. One name within the limits of a
// component, one past them, and one past the path limit.
TEST(Hostile, VeryLongNames) {
  ScratchDir scratch;
  std::string deep;  // nine directories of 99 bytes, then a file: 1,000 bytes
  for (int i = 0; i < 9; ++i) {
    deep += std::string(99, static_cast<char>('a' + i)) + "/";
    mkdir((scratch / deep).c_str(), 0755);
  }
  const std::string name = deep + std::string(96, 'f') + ".syx";
  ASSERT_EQ(name.size(), 1000u);
  const std::string song = dump(1500);
  makeTree(scratch.path(), {file(name, song)});
  const std::string stem = name.substr(0, name.size() - 4);
  const std::string shown = expected::upperAscii(stem) + ".exl";
  // The name does not fit after "Now Making " and starts the next line; the
  // dot does not fit after it and starts the one after.
  const std::string convertedLong =
      kVersionLine + expected::kNowMaking + "\r\n" + shown + "\r\n.\r\n" + expected::kDone + "\r\n";

  struct Case {
    const char* why;
    std::string arg;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"1,000 bytes in components of 99: converted", name, 0, convertedLong},
      {"1,000 bytes in one component, past the component limit", std::string(996, 'x') + ".syx", 2,
       report(Fault::BadFileName)},
      {"5,000 bytes, past the path limit", std::string(4995, 'x') + "/a.syx", 2, report(Fault::BadFileName)},
      {"5,000 bytes of components of 99, past the path limit",
       [] {
         std::string n;
         while (n.size() < 4990) n += std::string(99, 'q') + "/";
         return n + "a.syx";
       }(),
       2, report(Fault::BadFileName)},
  };
  for (const Case& c : cases) {
    const RunResult r = runProgram({.args = {c.arg}, .directory = scratch.path()});
    EXPECT_EQ(r.status, c.status) << c.why << "\n" << r.out.substr(0, 400);
    EXPECT_EQ(maskAddresses(r.out), c.out) << c.why;
  }
  EXPECT_EQ(readFile(scratch / (stem + ".exl")), exl(song));
  EXPECT_EQ(readFile(scratch / name), song);
}

// Every byte a host name may hold, one name each: the rule refuses control
// characters, DEL and * ? " | < > : , and a byte from 0x80 to 0x9F (a C1
// control, in a name that is not UTF-8); a backslash separates; the rest
// converts.
TEST(Hostile, EveryByteTheHostAllowsInAName) {
  ScratchDir scratch;
  const std::string song = dump(300);
  for (int value = 0x01; value <= 0xFF; ++value) {
    const char byte = static_cast<char>(value);
    if (byte == '/') continue;  // the host's own separator: no name holds it
    const std::string name = std::string("a") + byte + "b.syx";
    makeTree(scratch.path(), {file(name, song)});
    const RunResult r = runProgram({.args = {name}, .directory = scratch.path()});
    char label[64];
    std::snprintf(label, sizeof label, "byte 0x%02X", value);

    const bool refused =
        value < 0x20 || (value >= 0x7F && value <= 0x9F) || std::strchr("*?\"|<>", value) != nullptr;
    const std::string shown = expected::upperAscii(name.substr(0, name.size() - 4));
    std::string out;
    int status = 0;
    if (value == ':') {
      // "a:" gives a drive letter, and the host has no drives.
      status = 2;
      out = report(Fault::NoSuchDrive);
    } else if (refused) {
      status = 2;
      out = report(Fault::BadFileName);
    } else if (value == '\\') {
      // A separator: the directory A does not exist.
      status = 2;
      out = report(Fault::PathNotFound);
    } else {
      out = converted(shown + ".exl", 300);
    }
    EXPECT_EQ(r.status, status) << label << "\n" << r.out;
    EXPECT_EQ(maskAddresses(r.out), out) << label;
    EXPECT_EQ(readFile(scratch / name), song) << label << ": the input changed";
    if (status == 0) {
      const std::string created = std::string("a") + byte + "b.exl";
      EXPECT_EQ(readFile(scratch / created), exl(song)) << label;
      unlink((scratch / created).c_str());
    }
    unlink((scratch / name).c_str());
  }
}

// A host directory may have a backslash in its name; it is one directory,
// not two, when the program completes a relative name from it.
TEST(Hostile, ACurrentDirectoryWithABackslashInItsName) {
  ScratchDir scratch;
  const std::string song = dump(300);
  makeTree(scratch.path(), {directory("back\\slash"), file("back\\slash/song.syx", song)});
  const RunResult r = runProgram({.args = {"song.syx"}, .directory = scratch / "back\\slash"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(maskAddresses(r.out), converted("SONG.exl", 300));
  EXPECT_EQ(readFile(scratch / "back\\slash/song.exl"), exl(song));
}

#if defined(__linux__)
// A tmpfs that holds only so much; unmounted and removed with the value.
class SmallDisk {
 public:
  explicit SmallDisk(const ScratchDir& scratch) : path_(scratch / "disk") {
    mkdir(path_.c_str(), 0755);
    mounted_ = geteuid() == 0 && mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=72k") == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount(path_.c_str());
  }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Fills the disk until only `free` bytes (rounded to its blocks) are left.
void fillUpTo(const std::string& dir, std::size_t keep) {
  SCOPED_TRACE("filling " + dir);
  const std::string filler = dir + "/filler";
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
  std::string block(4096, 'z');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  close(fd);
  // Give back `keep` bytes worth of blocks.
  struct stat status;
  stat(filler.c_str(), &status);
  const off_t size =
      status.st_size > static_cast<off_t>(keep) ? status.st_size - static_cast<off_t>(keep) : 0;
  ASSERT_EQ(truncate(filler.c_str(), size), 0);
}

// The dumps at the size limit, each converted into a disk with no room
// for its EXL file (the input lies elsewhere, through a link): 65,535
// bytes fails with "Disk full" and keeps exactly what fitted, with the dots
// a byte-wise copy prints; 65,536 bytes is refused for its size before a
// byte is written, so the full disk does not matter. Its twin in the POSIX
// fault sweep (PosixTwins) needs no tmpfs.
TEST(Hostile, DumpsAtTheSizeLimitOnAFullDisk) {
  ScratchDir scratch;
  const std::string largest = dump(65535);
  const std::string tooLarge = dump(65536);
  makeTree(scratch.path(), {file("largest.syx", largest), file("big.syx", tooLarge)});
  SmallDisk disk(scratch);
  if (!disk.mounted()) GTEST_SKIP() << "a small tmpfs needs root and mount rights here";
  ASSERT_EQ(::symlink((scratch / "largest.syx").c_str(), (disk.path() + "/song.syx").c_str()), 0);
  ASSERT_EQ(::symlink((scratch / "big.syx").c_str(), (disk.path() + "/big.syx").c_str()), 0);
  fillUpTo(disk.path(), 8192);

  const RunResult fails = runProgram({.args = {"song.syx"}, .directory = disk.path()});
  const std::string stored = readFile(disk.path() + "/song.exl");
  const std::string whole = exl(largest);
  EXPECT_EQ(fails.status, 2) << fails.out;
  EXPECT_LT(stored.size(), whole.size());
  EXPECT_EQ(stored, whole.substr(0, stored.size())) << "the output is not the start of the EXL file";
  const std::size_t data = stored.size() > 18 ? stored.size() - 18 : 0;
  EXPECT_EQ(maskAddresses(fails.out),
            kVersionLine + makingLine("SONG.exl", (data + 1) / 1000) + report(Fault::DiskFull));
  EXPECT_EQ(readFile(scratch / "largest.syx"), largest);

  const RunResult refused = runProgram({.args = {"big.syx"}, .directory = disk.path()});
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_EQ(refused.out, kVersionLine + expected::kNowMaking + "BIG.exl" + expected::kSizeRefusal[0] +
                             "\r\n" + kSizeRefusalLines2To6);
  EXPECT_EQ(readFile(disk.path() + "/big.exl"), "");
  EXPECT_EQ(readFile(scratch / "big.syx"), tooLarge);
}
#endif

#if defined(__linux__)
// An input that changes size between its check and its copy. strace holds
// the copy's read (the third) back for two seconds; the output's creation,
// which comes before that read, is the test's cue to change the input.
// Shrunk, the copy cannot be whole: "Path/File access error", and the output
// keeps the header and the bytes that were there. Grown, the dump is the N
// bytes its check measured, and the rest is not part of it. Its twin in
// the POSIX fault sweep (PosixTwins) needs no strace.
TEST(Hostile, AnInputThatChangesSizeWhileItIsRead) {
  if (std::getenv("HARPFOLD_E2E_WRAPPER") != nullptr)
    GTEST_SKIP() << "runs under strace, not under a wrapper";
  if (access("/usr/bin/strace", X_OK) != 0 || std::system("strace -qq -o /dev/null true") != 0) {
    GTEST_SKIP() << "strace is not installed, or may not trace here";
  }
  struct Case {
    const char* why;
    std::size_t cutTo;  // 0: grows instead
    int status;
  };
  const Case cases[] = {{"shrinks to 1500 bytes", 1500, 2}, {"grows by 3000 bytes", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir scratch;
    const std::string original = dump(2500);
    makeTree(scratch.path(), {file("song.syx", original)});
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, scratch.path().c_str(), IN_CREATE), 0);
    std::thread change([&] {
      alignas(inotify_event) char events[4096];
      for (;;) {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 10000) <= 0 || read(watch, events, sizeof events) <= 0) return;
        const auto* event = reinterpret_cast<const inotify_event*>(events);
        if (event->len > 0 && std::string(event->name) == "song.exl") break;
      }
      if (c.cutTo != 0) {
        if (truncate((scratch / "song.syx").c_str(), static_cast<off_t>(c.cutTo)) != 0)
          std::perror("truncate");
      } else {
        const int fd = ::open((scratch / "song.syx").c_str(), O_WRONLY | O_APPEND);
        const std::string more(3000, '\x55');
        if (fd >= 0 && ::write(fd, more.data(), more.size()) < 0) std::perror("append");
        ::close(fd);
      }
    });
    const RunResult result =
        runProgram({.args = {"song.syx"},
                    .directory = scratch.path(),
                    .limit = std::chrono::milliseconds(25000),
                    // Only the input's reads count, not a dynamic loader's.
                    .under = {"strace", "-f", "-qq", "-o", "/dev/null", "-P", "song.syx", "-e",
                              "trace=pread64", "-e", "inject=pread64:delay_enter=2000000:when=3"}});
    change.join();
    ::close(watch);

    const std::string output = readFile(scratch / "song.exl");
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    if (c.cutTo != 0) {
      EXPECT_EQ(output, exl(original).substr(0, 18 + c.cutTo));
      EXPECT_EQ(maskAddresses(result.out),
                kVersionLine + makingLine("SONG.exl", (c.cutTo + 1) / 1000) + report(Fault::AccessDenied));
    } else {
      EXPECT_EQ(output, exl(original));
      EXPECT_EQ(result.out, converted("SONG.exl", original.size()));
    }
  }
}
#endif

}  // namespace
}  // namespace e2e
