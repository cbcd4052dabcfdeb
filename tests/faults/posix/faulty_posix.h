// A POSIX system for the real POSIX layer to run on inside this process.
//
// Its table of system calls (platform/posix/system_calls.h) passes every
// file call on to the real system, in the current directory, except the
// one a test fails; it answers the standard handles itself (standard
// output captured, both handles a terminal or both files) and only records
// the signals held. All state lives in the object: one system a run.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fault_plan.h"
#include "platform/posix/system_calls.h"
#include "runtime/platform.h"

namespace harpfold::posix::test {

// The layer's calls, one for each entry of its table.
enum class Call : std::uint8_t {
  Open,
  Fstat,
  Stat,
  Lstat,
  Pread,
  Pwrite,
  Flock,
  Ftruncate,
  Close,
  Getcwd,
  Getdents64,
  Poll,
  Read,
  Write,
  Ioctl,
  Isatty,
  Tcgetattr,
  Tcsetattr,
  Tcflush,
  Sigprocmask,
};
inline constexpr Call kEveryCall[] = {
    Call::Open,       Call::Fstat,     Call::Stat,      Call::Lstat,   Call::Pread,
    Call::Pwrite,     Call::Flock,     Call::Ftruncate, Call::Close,   Call::Getcwd,
    Call::Getdents64, Call::Poll,      Call::Read,      Call::Write,   Call::Ioctl,
    Call::Isatty,     Call::Tcgetattr, Call::Tcsetattr, Call::Tcflush, Call::Sigprocmask,
};
std::string_view callName(Call call);

// How a call fails: with `error` in errno, or (a transfer of two bytes or
// more) by moving half of what it was asked, as a kernel may.
struct Failure {
  int error;
  bool shortCount;
};

// What the file a call was about is to the run.
enum class Role : std::uint8_t { Input, Output, Directory, StandardHandle, Other };

using Plan = sweep::FaultPlan<Call, Role, Failure>;
// A call the system failed.
using FiredCall = Plan::Fired;

class FaultyPosix {
 public:
  FaultyPosix();
  ~FaultyPosix();
  FaultyPosix(const FaultyPosix&) = delete;
  FaultyPosix& operator=(const FaultyPosix&) = delete;

  // The table the layer is handed.
  const SystemCalls& calls() const;

  // Fails the `n`th call of `call` (from 1).
  void failCall(Call call, int n, Failure failure) { plan_.failCall(call, n, failure); }
  // Runs `action` just before the `n`th call of `call`.
  void beforeCall(Call call, int n, std::function<void()> action);
  // Runs `action` just before the first open of `name` for writing, which
  // then fails with the error it returns, or goes on when it returns 0.
  void atOpenForWriting(std::string name, std::function<int()> action);
  // Writes store at most this many bytes in all; the write that finds no
  // room left fails with ENOSPC.
  void setFreeBytes(std::uint64_t bytes) { freeBytes_ = bytes; }
  // Both standard handles one terminal of 80 columns, which answers the key
  // wait with a key; else both are files.
  void setTerminal(bool terminal) { terminal_ = terminal; }

  // What a run left: the bytes standard output received, the failed call,
  // whether the `n`th call of the failing kind came at all.
  const std::string& console() const { return console_; }
  const std::optional<FiredCall>& fired() const { return plan_.fired(); }
  bool reached() const { return plan_.reached(); }
  // Why the run did not end cleanly, one line each: a descriptor left
  // open, the terminal's mode not put back, the signals not held (once the
  // start has passed, which runOn tells with `started`).
  std::string unclean() const;
  void started() { started_ = true; }

  // The calls, as the table's entries make them.
  int open(const char* path, int flags, mode_t mode);
  int fstat(int fd, struct stat* status);
  int stat(const char* path, struct stat* status, bool link);
  ssize_t pread(int fd, void* into, std::size_t count, off_t offset);
  ssize_t pwrite(int fd, const void* bytes, std::size_t count, off_t offset);
  int flock(int fd, int operation);
  int ftruncate(int fd, off_t length);
  int close(int fd);
  char* getcwd(char* into, std::size_t size);
  ssize_t getdents64(int fd, void* into, std::size_t size);
  int poll(pollfd* fds, nfds_t count, int timeout);
  ssize_t read(int fd, void* into, std::size_t count);
  ssize_t write(int fd, const void* bytes, std::size_t count);
  int ioctl(int fd, unsigned long request, void* argument);
  int isatty(int fd);
  int tcgetattr(int fd, termios* mode);
  int tcsetattr(int fd, int when, const termios* mode);
  int tcflush(int fd, int queue);
  int sigprocmask(int how, const sigset_t* set, sigset_t* old);

 private:
  // Counts the call and runs what is due before it; the failure to give
  // it, if it is the one to fail and the failure fits it.
  std::optional<Failure> enter(Call call, Role role, std::uint64_t offset = 0, std::size_t count = 0,
                               bool creates = false);
  Role roleOf(int fd) const;
  bool outputOpen() const;

  Plan plan_;
  std::vector<std::pair<std::pair<Call, int>, std::function<void()>>> before_;
  std::string openForWritingName_;
  std::function<int()> atOpenForWriting_;
  std::optional<std::uint64_t> freeBytes_;
  std::uint64_t stored_ = 0;
  bool terminal_ = false;
  bool terminalGone_ = false;  // it failed with EIO: hung up
  termios foundMode_{};
  termios mode_{};
  bool signalsHeld_ = false;
  bool started_ = false;
  bool created_ = false;
  std::map<int, Role> descriptors_;
  std::string console_;
};

// One run of `program` over the real POSIX layer on `system`, with `typed`
// as its command line and a copy buffer of `buffer` bytes: the start, the
// run and the end as the program's `main` makes them. Returns the exit
// status.
int runOn(FaultyPosix& system, std::string_view typed, std::size_t buffer, const sweep::Program& program);

}  // namespace harpfold::posix::test
