#include "faulty_posix.h"

#include <errno.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <iterator>

#include "platform/posix/posix_platform.h"

namespace harpfold::posix::test {
namespace {

// The system the table's entries answer for: the one made last.
FaultyPosix* active = nullptr;

// Field by field: a termios has padding, which a copy need not keep.
bool sameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// open and ioctl are variadic, and the table's entries have their types.
int fakeOpen(const char* path, int flags, ...) {  // NOLINT(cert-dcl50-cpp)
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  return active->open(path, flags, mode);
}
int fakeFstat(int fd, struct stat* status) noexcept { return active->fstat(fd, status); }
int fakeStat(const char* path, struct stat* status) noexcept { return active->stat(path, status, false); }
int fakeLstat(const char* path, struct stat* status) noexcept { return active->stat(path, status, true); }
ssize_t fakePread(int fd, void* into, std::size_t count, off_t offset) {
  return active->pread(fd, into, count, offset);
}
ssize_t fakePwrite(int fd, const void* bytes, std::size_t count, off_t offset) {
  return active->pwrite(fd, bytes, count, offset);
}
int fakeFlock(int fd, int operation) noexcept { return active->flock(fd, operation); }
int fakeFtruncate(int fd, off_t length) noexcept { return active->ftruncate(fd, length); }
int fakeClose(int fd) { return active->close(fd); }
char* fakeGetcwd(char* into, std::size_t size) noexcept { return active->getcwd(into, size); }
ssize_t fakeGetdents64(int fd, void* into, std::size_t size) noexcept {
  return active->getdents64(fd, into, size);
}
int fakePoll(pollfd* fds, nfds_t count, int timeout) { return active->poll(fds, count, timeout); }
ssize_t fakeRead(int fd, void* into, std::size_t count) { return active->read(fd, into, count); }
ssize_t fakeWrite(int fd, const void* bytes, std::size_t count) { return active->write(fd, bytes, count); }
int fakeIoctl(int fd, unsigned long request, ...) noexcept {  // NOLINT(cert-dcl50-cpp)
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return active->ioctl(fd, request, argument);
}
int fakeIsatty(int fd) noexcept { return active->isatty(fd); }
int fakeTcgetattr(int fd, termios* mode) noexcept { return active->tcgetattr(fd, mode); }
int fakeTcsetattr(int fd, int when, const termios* mode) noexcept {
  return active->tcsetattr(fd, when, mode);
}
int fakeTcflush(int fd, int queue) noexcept { return active->tcflush(fd, queue); }
int fakeSigprocmask(int how, const sigset_t* set, sigset_t* old) noexcept {
  return active->sigprocmask(how, set, old);
}

const SystemCalls kFaultyCalls{
    .open = fakeOpen,
    .fstat = fakeFstat,
    .stat = fakeStat,
    .lstat = fakeLstat,
    .pread = fakePread,
    .pwrite = fakePwrite,
    .flock = fakeFlock,
    .ftruncate = fakeFtruncate,
    .close = fakeClose,
    .getcwd = fakeGetcwd,
    .getdents64 = fakeGetdents64,
    .poll = fakePoll,
    .read = fakeRead,
    .write = fakeWrite,
    .ioctl = fakeIoctl,
    .isatty = fakeIsatty,
    .tcgetattr = fakeTcgetattr,
    .tcsetattr = fakeTcsetattr,
    .tcflush = fakeTcflush,
    .sigprocmask = fakeSigprocmask,
};

// -1 with `error` in errno, as a failing call returns.
int failWith(int error) {
  errno = error;
  return -1;
}

// A transfer that moves half of what it was asked: none is no short count.
std::size_t shortOf(std::size_t count) { return count / 2; }

}  // namespace

std::string_view callName(Call call) {
  constexpr std::string_view kNames[] = {"open",       "fstat",     "stat",      "lstat",   "pread",
                                         "pwrite",     "flock",     "ftruncate", "close",   "getcwd",
                                         "getdents64", "poll",      "read",      "write",   "ioctl",
                                         "isatty",     "tcgetattr", "tcsetattr", "tcflush", "sigprocmask"};
  return kNames[static_cast<std::size_t>(call)];
}

FaultyPosix::FaultyPosix() {
  active = this;
  // A terminal as a shell leaves it: a line at a time, echoed, with signals.
  foundMode_.c_lflag = ICANON | ECHO | ISIG;
  foundMode_.c_cc[VMIN] = 1;
  mode_ = foundMode_;
}

FaultyPosix::~FaultyPosix() {
  // A run that went wrong may leave its files open; the test does not.
  for (const auto& [fd, role] : descriptors_) ::close(fd);
  if (active == this) active = nullptr;
}

const SystemCalls& FaultyPosix::calls() const { return kFaultyCalls; }

void FaultyPosix::beforeCall(Call call, int n, std::function<void()> action) {
  before_.emplace_back(std::pair{call, n}, std::move(action));
}

void FaultyPosix::atOpenForWriting(std::string name, std::function<int()> action) {
  openForWritingName_ = std::move(name);
  atOpenForWriting_ = std::move(action);
}

std::string FaultyPosix::unclean() const {
  std::string why;
  for (const auto& [fd, role] : descriptors_) {
    why += "  left open: descriptor " + std::to_string(fd) +
           (role == Role::Input    ? " (the input)"
            : role == Role::Output ? " (the output)"
                                   : "") +
           "\n";
  }
  if (terminal_ && !terminalGone_ && !sameMode(mode_, foundMode_)) {
    why += "  the terminal's mode was not put back\n";
  }
  if (started_ && !signalsHeld_) why += "  the signals were not held\n";
  return why;
}

std::optional<Failure> FaultyPosix::enter(Call call, Role role, std::uint64_t offset, std::size_t count,
                                          bool creates) {
  const int n = plan_.count(call) + 1;
  for (auto& [when, action] : before_) {
    if (when.first == call && when.second == n) action();
  }
  return plan_.enter({call, n, role, creates, offset, count, outputOpen(), created_});
}

Role FaultyPosix::roleOf(int fd) const {
  if (fd >= 0 && fd <= 2) return Role::StandardHandle;
  const auto found = descriptors_.find(fd);
  return found == descriptors_.end() ? Role::Other : found->second;
}

bool FaultyPosix::outputOpen() const {
  for (const auto& [fd, role] : descriptors_) {
    if (role == Role::Output) return true;
  }
  return false;
}

int FaultyPosix::open(const char* path, int flags, mode_t mode) {
  const Role role = (flags & O_DIRECTORY) != 0            ? Role::Directory
                    : (flags & O_ACCMODE) == O_WRONLY     ? Role::Output
                    : std::strcmp(path, "/dev/null") == 0 ? Role::StandardHandle
                                                          : Role::Input;
  if (role == Role::Output && atOpenForWriting_ && openForWritingName_ == path) {
    const auto action = std::move(atOpenForWriting_);
    atOpenForWriting_ = nullptr;
    if (const int error = action(); error != 0) return failWith(error);
  }
  if (const auto failure = enter(Call::Open, role, 0, 0, (flags & O_CREAT) != 0))
    return failWith(failure->error);
  const int fd = ::open(path, flags, mode);
  if (fd > 2) descriptors_[fd] = role;
  if (fd >= 0 && role == Role::Output && (flags & O_CREAT) != 0) created_ = true;
  return fd;
}

int FaultyPosix::fstat(int fd, struct stat* status) {
  if (const auto failure = enter(Call::Fstat, roleOf(fd))) return failWith(failure->error);
  return ::fstat(fd, status);
}

int FaultyPosix::stat(const char* path, struct stat* status, bool link) {
  if (const auto failure = enter(link ? Call::Lstat : Call::Stat, Role::Other))
    return failWith(failure->error);
  return link ? ::lstat(path, status) : ::stat(path, status);
}

ssize_t FaultyPosix::pread(int fd, void* into, std::size_t count, off_t offset) {
  if (const auto failure = enter(Call::Pread, roleOf(fd), static_cast<std::uint64_t>(offset), count)) {
    if (!failure->shortCount) return failWith(failure->error);
    count = shortOf(count);
  }
  return ::pread(fd, into, count, offset);
}

ssize_t FaultyPosix::pwrite(int fd, const void* bytes, std::size_t count, off_t offset) {
  if (const auto failure = enter(Call::Pwrite, roleOf(fd), static_cast<std::uint64_t>(offset), count)) {
    if (!failure->shortCount) return failWith(failure->error);
    count = shortOf(count);
  }
  if (freeBytes_) {
    const std::uint64_t room = *freeBytes_ - stored_;
    if (room == 0) return failWith(ENOSPC);
    if (count > room) count = static_cast<std::size_t>(room);
  }
  const ssize_t n = ::pwrite(fd, bytes, count, offset);
  if (n > 0) stored_ += static_cast<std::uint64_t>(n);
  return n;
}

int FaultyPosix::flock(int fd, int operation) {
  if (const auto failure = enter(Call::Flock, roleOf(fd))) return failWith(failure->error);
  return ::flock(fd, operation);
}

int FaultyPosix::ftruncate(int fd, off_t length) {
  if (const auto failure = enter(Call::Ftruncate, roleOf(fd))) return failWith(failure->error);
  return ::ftruncate(fd, length);
}

// A close that fails has closed the descriptor all the same, as Linux does.
int FaultyPosix::close(int fd) {
  const auto failure = enter(Call::Close, roleOf(fd));
  descriptors_.erase(fd);
  const int closed = ::close(fd);
  return failure ? failWith(failure->error) : closed;
}

char* FaultyPosix::getcwd(char* into, std::size_t size) {
  if (const auto failure = enter(Call::Getcwd, Role::Other)) {
    errno = failure->error;
    return nullptr;
  }
  return ::getcwd(into, size);
}

ssize_t FaultyPosix::getdents64(int fd, void* into, std::size_t size) {
  if (const auto failure = enter(Call::Getdents64, roleOf(fd))) return failWith(failure->error);
  return ::getdents64(fd, into, size);
}

// Every standard handle is open.
int FaultyPosix::poll(pollfd* fds, nfds_t count, int) {
  if (const auto failure = enter(Call::Poll, Role::StandardHandle)) return failWith(failure->error);
  for (nfds_t i = 0; i < count; ++i) fds[i].revents = 0;
  return 0;
}

ssize_t FaultyPosix::read(int fd, void* into, std::size_t count) {
  if (const auto failure = enter(Call::Read, roleOf(fd), 0, count)) {
    if (!failure->shortCount) return failWith(failure->error);
  }
  if (fd != 0) return ::read(fd, into, count);
  if (!terminal_ || count == 0) return 0;  // a file at its end
  static_cast<char*>(into)[0] = 'x';
  return 1;
}

ssize_t FaultyPosix::write(int fd, const void* bytes, std::size_t count) {
  if (const auto failure = enter(Call::Write, roleOf(fd), 0, count)) {
    if (!failure->shortCount) return failWith(failure->error);
    count = shortOf(count);
  }
  if (fd != 1) return ::write(fd, bytes, count);
  console_.append(static_cast<const char*>(bytes), count);
  return static_cast<ssize_t>(count);
}

int FaultyPosix::ioctl(int fd, unsigned long request, void* argument) {
  if (const auto failure = enter(Call::Ioctl, roleOf(fd))) return failWith(failure->error);
  if (!terminal_ || request != TIOCGWINSZ) return failWith(ENOTTY);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  std::memcpy(argument, &size, sizeof size);
  return 0;
}

int FaultyPosix::isatty(int fd) {
  if (const auto failure = enter(Call::Isatty, roleOf(fd))) {
    errno = failure->error;
    return 0;
  }
  if (terminal_ && fd >= 0 && fd <= 2) return 1;
  errno = ENOTTY;
  return 0;
}

int FaultyPosix::tcgetattr(int fd, termios* mode) {
  if (const auto failure = enter(Call::Tcgetattr, roleOf(fd))) return failWith(failure->error);
  if (!terminal_) return failWith(ENOTTY);
  *mode = mode_;
  return 0;
}

int FaultyPosix::tcsetattr(int fd, int, const termios* mode) {
  if (const auto failure = enter(Call::Tcsetattr, roleOf(fd))) {
    if (failure->error == EIO) terminalGone_ = true;
    return failWith(failure->error);
  }
  if (!terminal_) return failWith(ENOTTY);
  mode_ = *mode;
  return 0;
}

int FaultyPosix::tcflush(int fd, int) {
  if (const auto failure = enter(Call::Tcflush, roleOf(fd))) return failWith(failure->error);
  return terminal_ ? 0 : failWith(ENOTTY);
}

// Recorded, not made: the test process keeps its signals.
int FaultyPosix::sigprocmask(int how, const sigset_t* set, sigset_t*) {
  if (const auto failure = enter(Call::Sigprocmask, Role::Other)) return failWith(failure->error);
  if (how == SIG_BLOCK && set != nullptr) {
    signalsHeld_ = sigismember(set, SIGINT) == 1 && sigismember(set, SIGQUIT) == 1 &&
                   sigismember(set, SIGPIPE) == 1 && sigismember(set, SIGXFSZ) == 1;
  }
  return 0;
}

int runOn(FaultyPosix& system, std::string_view typed, std::size_t buffer, const sweep::Program& program) {
  static PosixRun run;  // as large as the program's own, which is static too
  if (!startPosix(run, typed, system.calls())) return static_cast<int>(ExitStatus::Fatal);
  system.started();
  const ExitStatus status = sweep::runProgram(program, posixPlatform(run), typed.size(), buffer);
  endPosix(run);
  return static_cast<int>(status);
}

}  // namespace harpfold::posix::test
