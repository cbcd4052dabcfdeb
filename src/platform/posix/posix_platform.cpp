#include "platform/posix/posix_platform.h"

#include <errno.h>
#include <limits.h>

#include <cstring>

#include "helpers/ascii.h"
#include "helpers/name_rule.h"

namespace harpfold::posix {
namespace {

constexpr FileHandle kNoFile{-1};

PosixRun& runOf(void* self) { return *static_cast<PosixRun*>(self); }

// The one translation of a native error into the core's terms.
Fault faultFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return Fault::PathNotFound;
    case EROFS: return Fault::WriteProtected;
    case ENOSPC:
    case EFBIG:  // past the file-size limit: no more room, as on a full disk
#ifdef EDQUOT
    case EDQUOT:
#endif
      return Fault::DiskFull;
    case EIO: return Fault::DriveFailure;
#ifdef ENOMEDIUM
    case ENOMEDIUM: return Fault::DriveNotReady;
#endif
    case ENAMETOOLONG: return Fault::BadFileName;
    default:  // EACCES, EPERM, EISDIR, EMFILE, ENFILE and the rest
      return Fault::AccessDenied;
  }
}

// Applies the file-name rule to `name` and completes it into `out`. A
// relative name stays relative; the current directory is asked for only
// when a ".." climbs out of it.
Fault completeName(const SystemCalls& calls, std::string_view name, std::span<char> out,
                   std::string_view& completed) {
  const DriveSplit split = splitDrive(name);
  // The host has no drives; Windows and DOS look the letter up.
  if (split.drive != 0) return Fault::NoSuchDrive;

  const NameRules rules{NameSpace::Host, kPathCapacity - 1, kHostComponentLimit, '/'};
  const bool absolute = isAbsoluteName(split.rest);
  Resolution resolution = resolveFileName(split.rest, absolute ? "/" : "", "", rules, out);
  if (resolution.verdict == NameVerdict::BadFileName && !absolute) {
    static char currentDirectory[kPathCapacity];  // static: the stack may be small (ulimit -s)
    if (calls.getcwd(currentDirectory, kPathCapacity) == nullptr) return faultFromErrno(errno);
    resolution = resolveFileName(split.rest, "/", currentDirectory + 1, rules, out);
  }
  if (resolution.verdict == NameVerdict::NamesDirectory) return Fault::AccessDenied;
  if (resolution.verdict != NameVerdict::Resolved) return Fault::BadFileName;
  completed = resolution.completed;
  return Fault::None;
}

// The completed name as the host's calls take it, not yet matched against
// any directory.
Fault prepare(const SystemCalls& calls, std::string_view name, HostPath& path) {
  std::string_view completed;
  if (const Fault fault = completeName(calls, name, {path.text, kPathCapacity}, completed);
      fault != Fault::None) {
    return fault;
  }
  path.length = completed.size();  // never 0: a name that resolves to no component names a directory
  path.text[path.length] = '\0';
  path.walked = false;
  path.finalMissing = false;
  return Fault::None;
}

// Looks `name` up unless it was the last name looked up.
Fault lookUp(PosixRun& run, std::string_view name) {
  if (run.lookedUp.data() != nullptr && run.lookedUp == name) return run.lookupFault;
  run.lookedUp = name;
  run.lookupFault = prepare(*run.calls, name, run.lookup);
  return run.lookupFault;
}

// Calls `visit` with the name of every entry of the directory `path`
// (NUL-terminated); false when it cannot be listed. Linux lists it into a
// static buffer, without the allocation a directory stream makes.
template <typename Visit>
bool forEachEntry(const SystemCalls& calls, const char* path, Visit visit) {
#ifdef __linux__
  const int directory = calls.open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  alignas(dirent64) static char buffer[16 * 1024];
  ssize_t length;
  while ((length = calls.getdents64(directory, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < length;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      visit(std::string_view{entry->d_name});
      at += entry->d_reclen;
    }
  }
  calls.close(directory);
  return length == 0;
#else
  DIR* directory = calls.opendir(path);
  if (directory == nullptr) return false;
  while (const dirent* entry = calls.readdir(directory)) visit(std::string_view{entry->d_name});
  calls.closedir(directory);
  return true;
#endif
}

// Puts the entry of the directory `path` that equals `component` ignoring
// ASCII case into `match`; of several, the byte-wise smallest. False when
// there is none or the directory cannot be listed.
bool findIgnoringCase(const SystemCalls& calls, const char* path, std::string_view component, char* match) {
  bool found = false;
  forEachEntry(calls, path, [&](std::string_view name) {
    if (!equalIgnoringCase(name, component)) return;
    if (!found || std::memcmp(name.data(), match, name.size()) < 0) {
      std::memcpy(match, name.data(), name.size());
      found = true;
    }
  });
  return found;
}

// The directory that holds the component of `path` starting at `at`, as a
// NUL-terminated name: "." before a relative name's first component, "/"
// before an absolute one's, else the components before it (copied to `out`).
const char* parentOf(const HostPath& path, std::size_t at, char (&out)[kPathCapacity + 1]) {
  if (at == 1 && path.text[0] == '/') return "/";
  if (at <= 1) return ".";
  std::memcpy(out, path.text, at - 1);
  out[at - 1] = '\0';
  return out;
}

// The spelling as it stands names nothing: matches each component against
// its directory, an exact match first, else one that differs in letter case
// only. A missing directory is `PathNotFound`; a missing last component
// keeps its spelling and sets `finalMissing`.
Fault walk(const SystemCalls& calls, HostPath& path) {
  path.walked = true;
  std::size_t at = path.text[0] == '/' ? 1 : 0;
  bool changed = false;
  while (at < path.length) {
    std::size_t end = at;
    while (end < path.length && path.text[end] != '/') ++end;
    const bool last = end == path.length;
    const std::string_view component{path.text + at, end - at};

    // The whole spelling is missing; when nothing before the last
    // component changed, so is the last component as it stands.
    bool exists = false;
    if (!last || changed) {
      const char kept = path.text[end];
      path.text[end] = '\0';
      struct stat status;
      exists = calls.lstat(path.text, &status) == 0;
      const int error = errno;
      path.text[end] = kept;
      if (!exists && error == ENOTDIR) return Fault::PathNotFound;
      // Any other failure than a missing entry is left to the request itself.
      if (!exists && error != ENOENT) exists = true;
    }
    if (!exists) {
      static char parent[kPathCapacity + 1];  // static: the stack may be small
      char match[kHostComponentLimit + 1];
      if (findIgnoringCase(calls, parentOf(path, at, parent), component, match)) {
        std::memcpy(path.text + at, match, component.size());
        changed = true;
      } else if (last) {
        path.finalMissing = true;
      } else {
        return Fault::PathNotFound;
      }
    }
    at = end + 1;
  }
  return Fault::None;
}

OpenedFile* openedFile(PosixRun& run, int fd) {
  for (OpenedFile& file : run.files) {
    if (file.fd == fd) return &file;
  }
  return nullptr;
}

// Opens `path` and keeps it only when it is a regular file. O_NONBLOCK
// keeps a FIFO from blocking the open; a regular file ignores it. A file
// opened for writing is held for the run: another run that finds it held
// is refused as a file another program holds. The hold is advisory, as
// every lock on POSIX; a file system without locks is written unheld.
OpenResult openRegularFile(PosixRun& run, const HostPath& path, int flags, Fault whenMissing) {
  const SystemCalls& calls = *run.calls;
  int fd;
  do {
    fd = calls.open(path.text, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  const bool created = (flags & O_EXCL) != 0;
  if (fd < 0) {
    const int error = errno;
    // A file that appeared since the lookup is another program's making;
    // a link there (a dangling one, say) is no file to create.
    struct stat there {};
    if (created && error == EEXIST && calls.lstat(path.text, &there) == 0 && S_ISREG(there.st_mode)) {
      return {Fault::SharingViolation, kNoFile};
    }
    return {error == ENOENT ? whenMissing : faultFromErrno(error), kNoFile};
  }

  // A file this open created is a new regular file, empty.
  struct stat status {};
  OpenedFile* slot = openedFile(run, -1);
  Fault refused = slot == nullptr ? Fault::AccessDenied : Fault::None;
  if (refused == Fault::None && !created) {
    if (calls.fstat(fd, &status) != 0) {
      refused = faultFromErrno(errno);
    } else if (!S_ISREG(status.st_mode)) {
      refused = Fault::AccessDenied;
    }
  }
  if (refused != Fault::None) {
    calls.close(fd);
    return {refused, kNoFile};
  }
  if ((flags & O_ACCMODE) == O_WRONLY && calls.flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    calls.close(fd);
    return {Fault::SharingViolation, kNoFile};
  }
  *slot =
      OpenedFile{fd, !created, status.st_dev, status.st_ino, static_cast<std::uint64_t>(status.st_size), 0};
  return {Fault::None, {fd}};
}

// Opens the looked-up name: as spelled first, and only when that names
// nothing, matched against the directories.
OpenResult openLookedUp(PosixRun& run, int flags) {
  HostPath& path = run.lookup;
  if (!path.walked) {
    const OpenResult first = openRegularFile(run, path, flags, Fault::NoSuchFile);
    if (first.fault != Fault::NoSuchFile) return first;
    if (const Fault fault = walk(*run.calls, path); fault != Fault::None) return {fault, kNoFile};
  }
  if (path.finalMissing) return {Fault::NoSuchFile, kNoFile};
  return openRegularFile(run, path, flags, Fault::NoSuchFile);
}

// Standard output's device: what cannot be written is lost, as on DOS.
std::size_t sendToStandardOutput(void* self, std::span<const std::uint8_t> bytes) {
  const SystemCalls& calls = *runOf(self).calls;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = calls.write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return bytes.size();
}

// What the window-size request of standard output answers: only a terminal
// has a size, so it is the terminal test as well. Asked once, by whichever
// service needs it first.
const TerminalSize& terminalOf(PosixRun& run) {
  if (!run.terminal.asked) {
    winsize size{};
    run.terminal.isTerminal = run.calls->ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
    run.terminal.columns = run.terminal.isTerminal ? size.ws_col : 0;
    run.terminal.asked = true;
  }
  return run.terminal;
}

// A break, a quit, a broken pipe and the file-size limit's signal are held
// back for the whole run, in one request: held, not delivered, they cannot
// interrupt it, a write to a closed pipe just loses its bytes, and a write
// past the limit fails as on a full disk. Nothing is let through at the
// end: the signals held are dropped with the process, which the program
// end leaves at once.
void holdSignals(const SystemCalls& calls) {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGQUIT);
  sigaddset(&held, SIGPIPE);
  sigaddset(&held, SIGXFSZ);
  calls.sigprocmask(SIG_BLOCK, &held, nullptr);
}

// The services, in the order of `Platform`.

std::string_view posixCommandTail(void* self) { return runOf(self).commandTail; }

bool posixIsConsole(void* self, StandardHandle handle) {
  if (handle == StandardHandle::Output) return terminalOf(runOf(self)).isTerminal;
  return runOf(self).calls->isatty(STDIN_FILENO) == 1;
}

void posixWriteStandardOutput(void* self, std::span<const std::uint8_t> bytes) {
  putOutput(runOf(self).output, bytes);
}

void posixDirectConsoleOutput(void* self, std::uint8_t character) {
  putLineOutput(runOf(self).output, character);
}

// Sets the terminal's mode, again when a signal interrupts the request: a
// mode not put back would outlive the program.
void setTerminalMode(const SystemCalls& calls, const termios& mode) {
  while (calls.tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0 && errno == EINTR) {
  }
}

void posixFlushKeyboardAndReadKey(void* self) {
  PosixRun& run = runOf(self);
  const SystemCalls& calls = *run.calls;
  flushOutput(run.output);
  calls.tcflush(STDIN_FILENO, TCIFLUSH);
  termios saved;
  const bool haveMode = calls.tcgetattr(STDIN_FILENO, &saved) == 0;
  if (haveMode) {
    termios keyMode = saved;
    // Ctrl-C and Ctrl-\ arrive as keys too: as signals they would be held.
    keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    keyMode.c_cc[VMIN] = 1;
    keyMode.c_cc[VTIME] = 0;
    setTerminalMode(calls, keyMode);
  }
  unsigned char key;
  while (calls.read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  if (haveMode) setTerminalMode(calls, saved);
}

std::uint32_t posixScreenColumns(void* self) { return terminalOf(runOf(self)).columns; }

void posixScreenShow(void* self, std::uint8_t character) { putOutput(runOf(self).output, character); }

void posixScreenLineEnd(void* self) {
  putOutput(runOf(self).output, 0x0D);
  putOutput(runOf(self).output, 0x0A);
}

OpenResult posixOpen(void* self, std::string_view name, Access access) {
  PosixRun& run = runOf(self);
  if (const Fault fault = lookUp(run, name); fault != Fault::None) return {fault, kNoFile};
  return openLookedUp(run, access == Access::ReadOnly ? O_RDONLY : O_WRONLY);
}

// Called after the open found no file of the name. A new output is spelled
// as the command line typed it, which is how the lookup spelled it.
OpenResult posixCreate(void* self, std::string_view name) {
  PosixRun& run = runOf(self);
  if (const Fault fault = lookUp(run, name); fault != Fault::None) return {fault, kNoFile};
  if (!run.lookup.walked) {
    if (const Fault fault = walk(*run.calls, run.lookup); fault != Fault::None) return {fault, kNoFile};
  }
  // Never through a name that appeared since the lookup, nor a dangling link.
  return openRegularFile(run, run.lookup, O_WRONLY | O_CREAT | O_EXCL, Fault::PathNotFound);
}

SizeResult posixFileSize(void* self, FileHandle file) {
  if (const OpenedFile* opened = openedFile(runOf(self), file.value)) return {Fault::None, opened->size};
  return {Fault::AccessDenied, 0};
}

TransferResult posixReadAt(void* self, FileHandle file, std::uint64_t offset, std::span<std::uint8_t> into) {
  const SystemCalls& calls = *runOf(self).calls;
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n =
        calls.pread(file.value, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {faultFromErrno(errno), done};
    if (n == 0) break;  // the end of the file
    done += static_cast<std::size_t>(n);
  }
  return {Fault::None, done};
}

TransferResult posixWrite(void* self, FileHandle file, std::span<const std::uint8_t> bytes) {
  PosixRun& run = runOf(self);
  OpenedFile* opened = openedFile(run, file.value);
  if (opened == nullptr) return {Fault::AccessDenied, 0};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = run.calls->pwrite(file.value, bytes.data() + done, bytes.size() - done,
                                        static_cast<off_t>(opened->writeAt + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const Fault fault = faultFromErrno(errno);
      opened->writeAt += done;
      // A disk that fills after some bytes is a short count, as on DOS.
      return {fault == Fault::DiskFull && done > 0 ? Fault::None : fault, done};
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  opened->writeAt += done;
  return {Fault::None, done};
}

Fault posixEmptyFile(void* self, FileHandle file) {
  PosixRun& run = runOf(self);
  OpenedFile* opened = openedFile(run, file.value);
  if (opened == nullptr) return Fault::AccessDenied;
  int cut;
  do {
    cut = run.calls->ftruncate(file.value, 0);
  } while (cut != 0 && errno == EINTR);
  if (cut != 0) return faultFromErrno(errno);
  opened->writeAt = 0;
  return Fault::None;
}

Fault posixClose(void* self, FileHandle file) {
  PosixRun& run = runOf(self);
  if (OpenedFile* opened = openedFile(run, file.value)) opened->fd = -1;
  // After EINTR the descriptor is gone all the same.
  if (run.calls->close(file.value) != 0 && errno != EINTR) return faultFromErrno(errno);
  return Fault::None;
}

bool posixDesignatesFile(void* self, std::string_view name, FileHandle file) {
  PosixRun& run = runOf(self);
  const OpenedFile* opened = openedFile(run, file.value);
  if (opened == nullptr || lookUp(run, name) != Fault::None) return false;
  HostPath& path = run.lookup;
  struct stat named;
  bool found = run.calls->stat(path.text, &named) == 0;
  if (!found && !path.walked && errno == ENOENT && walk(*run.calls, path) == Fault::None &&
      !path.finalMissing) {
    found = run.calls->stat(path.text, &named) == 0;
  }
  return found && named.st_dev == opened->device && named.st_ino == opened->inode;
}

// The identities the opens took of the descriptors themselves, so a name
// that changed hands since cannot mislead. A file the create made is new:
// no other open file is it.
bool posixSameFile(void* self, FileHandle a, FileHandle b) {
  PosixRun& run = runOf(self);
  const OpenedFile* first = openedFile(run, a.value);
  const OpenedFile* second = openedFile(run, b.value);
  return first != nullptr && second != nullptr && first->identified && second->identified &&
         first->device == second->device && first->inode == second->inode;
}

// A standard handle closed at start is given the null device: else the
// files the program opens take those numbers, and its console text lands
// in them. Without a null device the program cannot run safely.
bool openClosedStandardHandles(const SystemCalls& calls) {
  pollfd handles[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  int polled;
  do {
    polled = calls.poll(handles, 3, 0);
  } while (polled < 0 && errno == EINTR);
  if (polled < 0) return false;
  for (int fd = 0; fd < 3; ++fd) {
    if ((handles[fd].revents & POLLNVAL) == 0) continue;
    // The lowest free number, which is `fd`: those below it are open.
    if (calls.open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_NOCTTY) != fd) return false;
  }
  return true;
}

}  // namespace

bool startPosix(PosixRun& run, std::string_view tail, const SystemCalls& calls) {
  if (!openClosedStandardHandles(calls)) return false;
  holdSignals(calls);
  run.calls = &calls;
  run.commandTail = tail;
  run.output = makeOutputBuffer(sendToStandardOutput, &run);
  run.terminal.asked = false;
  for (OpenedFile& file : run.files) file.fd = -1;
  run.lookedUp = {};
  return true;
}

void endPosix(PosixRun& run) { flushOutput(run.output); }

Platform posixPlatform(PosixRun& run) {
  return Platform{
      .self = &run,
      .commandTail = posixCommandTail,
      .isConsole = posixIsConsole,
      .writeStandardOutput = posixWriteStandardOutput,
      .directConsoleOutput = posixDirectConsoleOutput,
      .flushKeyboardAndReadKey = posixFlushKeyboardAndReadKey,
      .consoleIsOwn = nullptr,  // a terminal outlives the program that writes to it
      .screenColumns = posixScreenColumns,
      .cursorColumn = nullptr,  // a terminal is not asked where its cursor stands
      .screenShow = posixScreenShow,
      .screenLineEnd = posixScreenLineEnd,
      .open = posixOpen,
      .create = posixCreate,
      .fileSize = posixFileSize,
      .readAt = posixReadAt,
      .write = posixWrite,
      .emptyFile = posixEmptyFile,
      .close = posixClose,
      .designatesFile = posixDesignatesFile,
      .sameFile = posixSameFile,
      .dos = nullptr,
  };
}

}  // namespace harpfold::posix
