#include "platform/posix/system_calls.h"

namespace harpfold::posix {

const SystemCalls kSystemCalls{
    .open = ::open,
    .fstat = ::fstat,
    .stat = ::stat,
    .lstat = ::lstat,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .flock = ::flock,
    .ftruncate = ::ftruncate,
    .close = ::close,
    .getcwd = ::getcwd,
#ifdef __linux__
    .getdents64 = ::getdents64,
#else
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
#endif
    .poll = ::poll,
    .read = ::read,
    .write = ::write,
    .ioctl = ::ioctl,
    .isatty = ::isatty,
    .tcgetattr = ::tcgetattr,
    .tcsetattr = ::tcsetattr,
    .tcflush = ::tcflush,
    .sigprocmask = ::sigprocmask,
};

}  // namespace harpfold::posix
