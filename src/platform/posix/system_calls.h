// The POSIX layer's seam with the system: every call the layer makes, as
// one table of the system's own functions.
//
// The programs hand the layer the real table; a test hands it a table of
// its own, so that the layer's error mapping, its loops on short counts and
// its closes run over any call failing (tests/faults). Each entry has the
// type of the function it stands for: no call goes through a cast.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace harpfold::posix {

struct SystemCalls {
  // Files.
  decltype(&::open) open;
  decltype(&::fstat) fstat;
  decltype(&::stat) stat;
  decltype(&::lstat) lstat;
  decltype(&::pread) pread;
  decltype(&::pwrite) pwrite;
  decltype(&::flock) flock;
  decltype(&::ftruncate) ftruncate;
  decltype(&::close) close;
  // Names and directories.
  decltype(&::getcwd) getcwd;
#ifdef __linux__
  decltype(&::getdents64) getdents64;
#else
  decltype(&::opendir) opendir;
  decltype(&::readdir) readdir;
  decltype(&::closedir) closedir;
#endif
  // The standard handles, the terminal and the signals.
  decltype(&::poll) poll;
  decltype(&::read) read;
  decltype(&::write) write;
  decltype(&::ioctl) ioctl;
  decltype(&::isatty) isatty;
  decltype(&::tcgetattr) tcgetattr;
  decltype(&::tcsetattr) tcsetattr;
  decltype(&::tcflush) tcflush;
  decltype(&::sigprocmask) sigprocmask;
};

// The system's own functions.
extern const SystemCalls kSystemCalls;

}  // namespace harpfold::posix
