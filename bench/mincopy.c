/* The least a program can do to turn a dump into an EXL file: one read of
 * the whole input and one write of header and data. It checks nothing and
 * prints nothing; it is the floor the converter is measured against.
 *
 * usage: mincopy INPUT OUTPUT */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kHeaderSize = 18, kMaxData = 65535 };

static unsigned char buffer[kHeaderSize + kMaxData] = {'K', 'O', 'R', 'G', '5', 0x00, 0x02};

int main(int argc, char **argv) {
  if (argc != 3) return 1;
  int in = open(argv[1], O_RDONLY);
  struct stat status;
  if (in < 0 || fstat(in, &status) != 0 || status.st_size > kMaxData) return 1;
  ssize_t n = pread(in, buffer + kHeaderSize, (size_t)status.st_size, 0);
  if (n != status.st_size) return 1;
  buffer[16] = (unsigned char)(n & 0xFF);
  buffer[17] = (unsigned char)(n >> 8);
  int out = open(argv[2], O_WRONLY | O_CREAT, 0666);
  if (out < 0 || ftruncate(out, 0) != 0) return 1;
  return pwrite(out, buffer, (size_t)n + kHeaderSize, 0) == n + kHeaderSize ? 0 : 1;
}
