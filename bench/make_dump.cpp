// Writes a dump of SIZE bytes to standard output, made as every suite
// makes its dumps, for the benchmark's runs.
//
// usage: make-dump SIZE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "expected.h"

int main(int argc, char** argv) {
  const unsigned long size = argc == 2 ? std::strtoul(argv[1], nullptr, 10) : 0;
  if (size < 2) {
    std::fprintf(stderr, "usage: %s SIZE (at least 2)\n", argv[0]);
    return 2;
  }
  const std::string dump = harpfold::expected::sysexDump<std::string>(size);
  return std::fwrite(dump.data(), 1, dump.size(), stdout) == dump.size() ? 0 : 1;
}
