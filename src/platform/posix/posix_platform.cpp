#include "platform/posix/posix_platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "driver/name_rule.h"
#include "driver/names.h"

namespace harpfold::posix {
namespace {

#ifdef PATH_MAX
constexpr std::size_t kPathCapacity = PATH_MAX;
#else
constexpr std::size_t kPathCapacity = 4096;
#endif
constexpr std::size_t kComponentLimit = 255;  // NAME_MAX on every common file system
constexpr FileHandle kNoFile{-1};

Host& hostOf(void* self) { return *static_cast<Host*>(self); }

// The one translation of a native error into the core's terms.
Fault faultFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return Fault::PathNotFound;
    case EROFS: return Fault::WriteProtected;
    case ENOSPC:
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

// A name as the host spells it, NUL-terminated.
struct HostPath {
  char text[kPathCapacity + 1];
  std::size_t length;
  bool finalMissing;  // every directory exists, the last component does not
};

// Puts the entry of the directory `path` (NUL-terminated) that equals
// `component` ignoring ASCII case into `match`; of several, the byte-wise
// smallest. False when there is none or the directory cannot be listed.
bool findIgnoringCase(const char* path, std::string_view component, char* match) {
  DIR* directory = opendir(path);
  if (directory == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (!equalIgnoringCase(name, component)) continue;
    if (!found || std::memcmp(name.data(), match, name.size()) < 0) {
      std::memcpy(match, name.data(), name.size());
      found = true;
    }
  }
  closedir(directory);
  return found;
}

// Applies the file-name rule to the core's `name` and finds each component
// on the host: an exact match, else one that differs in letter case only.
// A missing directory is `PathNotFound`; a missing last component leaves
// the name as given and sets `finalMissing`.
Fault findPath(std::string_view name, HostPath& path) {
  const DriveSplit split = splitDrive(name);
  if (split.drive != 0) return Fault::NoSuchDrive;

  char currentDirectory[kPathCapacity];
  std::string_view current;
  if (split.rest.empty() || (split.rest[0] != '/' && split.rest[0] != '\\')) {
    if (getcwd(currentDirectory, sizeof currentDirectory) == nullptr) return faultFromErrno(errno);
    current = currentDirectory + 1;  // the components under "/"
  }
  char completedText[kPathCapacity];
  const NameRules rules{NameSpace::Host, kPathCapacity - 1, kComponentLimit, '/'};
  const Resolution resolution = resolveFileName(split.rest, "/", current, rules, completedText);
  if (resolution.verdict != NameVerdict::Resolved) return Fault::BadFileName;
  const std::string_view completed = resolution.completed;

  path.text[0] = '/';
  path.length = 1;
  path.finalMissing = false;
  std::size_t start = 0;
  while (start < completed.size()) {
    std::size_t end = completed.find('/', start);
    if (end == std::string_view::npos) end = completed.size();
    const std::string_view component = completed.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    const bool last = completed.find_first_not_of('/', end) == std::string_view::npos;

    const std::size_t directoryLength = path.length;
    if (directoryLength > 1) path.text[path.length++] = '/';
    char* spot = path.text + path.length;
    std::memcpy(spot, component.data(), component.size());
    path.length += component.size();
    path.text[path.length] = '\0';

    struct stat status;
    if (lstat(path.text, &status) == 0) continue;
    if (errno == ENOTDIR) return Fault::PathNotFound;
    // Any other failure than a missing entry is left to the request itself.
    if (errno != ENOENT) continue;

    const char kept = path.text[directoryLength];
    path.text[directoryLength] = '\0';
    char match[kComponentLimit + 1];
    const bool found = findIgnoringCase(directoryLength == 1 ? "/" : path.text, component, match);
    path.text[directoryLength] = kept;
    if (found) {
      std::memcpy(spot, match, component.size());
    } else if (last) {
      path.finalMissing = true;
    } else {
      return Fault::PathNotFound;
    }
  }
  return Fault::None;
}

// Opens `path` and keeps it only when it is a regular file.
OpenResult openRegularFile(const HostPath& path, int flags, Fault whenMissing) {
  int fd;
  do {
    fd = ::open(path.text, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {errno == ENOENT ? whenMissing : faultFromErrno(errno), kNoFile};

  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return {Fault::AccessDenied, kNoFile};
  }
  // O_NONBLOCK only kept a FIFO from blocking the open.
  const int statusFlags = fcntl(fd, F_GETFL);
  if (statusFlags != -1) fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK);
  return {Fault::None, {fd}};
}

// Standard output: one buffer for every service that writes to it.
void flushOutput(Host& host) {
  std::size_t done = 0;
  while (done < host.outputLength) {
    const ssize_t n = ::write(STDOUT_FILENO, host.output + done, host.outputLength - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the bytes are lost, as on DOS
    done += static_cast<std::size_t>(n);
  }
  host.outputLength = 0;
}

void putOutput(Host& host, std::uint8_t byte) {
  if (host.outputLength == sizeof host.output) flushOutput(host);
  host.output[host.outputLength++] = byte;
}

// The services, in the order of `Platform`.

std::string_view commandTail(void* self) { return hostOf(self).commandTail; }

SystemVersion systemVersion(void*) { return {7, 0}; }  // the host is never too old

void setDeviceFailureHandler(void*, DeviceFailureHandler) {}  // no critical errors here

void resetDisks(void*) {}

bool breakChecking(void*) { return true; }

void setBreakChecking(void* self, bool on) {
  Host& host = hostOf(self);
  if (on) {
    if (!host.signalsSaved) return;
    sigaction(SIGINT, &host.savedInterrupt, nullptr);
    sigaction(SIGQUIT, &host.savedQuit, nullptr);
    host.signalsSaved = false;
    return;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &host.savedInterrupt);
  sigaction(SIGQUIT, &ignore, &host.savedQuit);
  host.signalsSaved = true;
}

void endProcess(void* self, std::uint8_t status) {
  flushOutput(hostOf(self));
  _exit(status);
}

bool isConsole(void*, StandardHandle handle) {
  return isatty(handle == StandardHandle::Input ? STDIN_FILENO : STDOUT_FILENO) == 1;
}

void writeStandardOutput(void* self, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) putOutput(hostOf(self), byte);
}

void directConsoleOutput(void* self, std::uint8_t character) {
  putOutput(hostOf(self), character);
  if (character == 0x0A) flushOutput(hostOf(self));
}

void flushKeyboardAndReadKey(void* self) {
  flushOutput(hostOf(self));
  tcflush(STDIN_FILENO, TCIFLUSH);
  termios saved;
  const bool haveMode = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (haveMode) {
    termios keyMode = saved;
    keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keyMode.c_cc[VMIN] = 1;
    keyMode.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &keyMode);
  }
  unsigned char key;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  if (haveMode) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

std::uint32_t screenColumns(void*) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

std::uint32_t cursorColumn(void*) { return 1; }

void screenShow(void* self, std::uint8_t character) { putOutput(hostOf(self), character); }

void screenLineEnd(void* self) {
  putOutput(hostOf(self), 0x0D);
  putOutput(hostOf(self), 0x0A);
}

OpenResult openFile(void*, std::string_view name, Access access) {
  HostPath path;
  const Fault fault = findPath(name, path);
  if (fault != Fault::None) return {fault, kNoFile};
  if (path.finalMissing) return {Fault::NoSuchFile, kNoFile};
  return openRegularFile(path, access == Access::ReadOnly ? O_RDONLY : O_WRONLY, Fault::NoSuchFile);
}

OpenResult createFile(void* self, std::string_view name) {
  HostPath path;
  const Fault fault = findPath(name, path);
  if (fault != Fault::None) return {fault, kNoFile};
  // A new output is spelled as the command line typed it.
  const std::string_view typed = hostOf(self).typedOutputName;
  if (path.finalMissing && equalIgnoringCase(name, typed)) {
    const std::size_t slash = typed.find_last_of("/\\");
    const std::string_view last = slash == std::string_view::npos ? typed : typed.substr(slash + 1);
    char* spot = path.text + path.length - last.size();
    if (last.size() <= path.length && equalIgnoringCase({spot, last.size()}, last)) {
      std::memcpy(spot, last.data(), last.size());
    }
  }
  return openRegularFile(path, O_WRONLY | O_CREAT, Fault::PathNotFound);
}

SizeResult fileSize(void*, FileHandle file) {
  struct stat status;
  if (fstat(file.value, &status) != 0) return {faultFromErrno(errno), 0};
  return {Fault::None, static_cast<std::uint64_t>(status.st_size)};
}

TransferResult readAt(void*, FileHandle file, std::uint64_t offset, std::span<std::uint8_t> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n =
        pread(file.value, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {faultFromErrno(errno), done};
    if (n == 0) break;  // the end of the file
    done += static_cast<std::size_t>(n);
  }
  return {Fault::None, done};
}

TransferResult writeFile(void*, FileHandle file, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.value, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const Fault fault = faultFromErrno(errno);
      // A disk that fills after some bytes is a short count, as on DOS.
      return {fault == Fault::DiskFull && done > 0 ? Fault::None : fault, done};
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return {Fault::None, done};
}

Fault emptyFile(void*, FileHandle file) {
  if (ftruncate(file.value, 0) != 0) return faultFromErrno(errno);
  if (lseek(file.value, 0, SEEK_SET) != 0) return faultFromErrno(errno);
  return Fault::None;
}

Fault closeFile(void*, FileHandle file) {
  // After EINTR the descriptor is gone all the same.
  if (::close(file.value) != 0 && errno != EINTR) return faultFromErrno(errno);
  return Fault::None;
}

bool designatesFile(void*, std::string_view name, FileHandle file) {
  HostPath path;
  if (findPath(name, path) != Fault::None || path.finalMissing) return false;
  struct stat named;
  struct stat opened;
  if (stat(path.text, &named) != 0 || fstat(file.value, &opened) != 0) return false;
  return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace

void startHost(Host& host, std::string_view tail, std::span<char> typedNames) {
  host.commandTail = tail;
  host.outputLength = 0;
  host.signalsSaved = false;
  host.typedOutputName = typedOutputName(tail, typedNames);
  // Standard output that goes away loses bytes; it does not end the run.
  signal(SIGPIPE, SIG_IGN);
}

Platform hostPlatform(Host& host) {
  return Platform{
      .self = &host,
      .commandTail = commandTail,
      .systemVersion = systemVersion,
      .setDeviceFailureHandler = setDeviceFailureHandler,
      .resetDisks = resetDisks,
      .breakChecking = breakChecking,
      .setBreakChecking = setBreakChecking,
      .endProcess = endProcess,
      .isConsole = isConsole,
      .writeStandardOutput = writeStandardOutput,
      .directConsoleOutput = directConsoleOutput,
      .flushKeyboardAndReadKey = flushKeyboardAndReadKey,
      .screenColumns = screenColumns,
      .cursorColumn = cursorColumn,
      .screenShow = screenShow,
      .screenLineEnd = screenLineEnd,
      .open = openFile,
      .create = createFile,
      .fileSize = fileSize,
      .readAt = readAt,
      .write = writeFile,
      .emptyFile = emptyFile,
      .close = closeFile,
      .designatesFile = designatesFile,
  };
}

}  // namespace harpfold::posix
