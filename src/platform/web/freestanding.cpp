// The few C library functions the core and the layer call, which the
// module has no library for. With bulk memory the copies are single
// instructions (memory.copy and memory.fill, which allow overlap).
#include <cstddef>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t count) {
  __builtin_memmove(to, from, count);
  return to;
}

void* memmove(void* to, const void* from, std::size_t count) {
  __builtin_memmove(to, from, count);
  return to;
}

void* memset(void* to, int value, std::size_t count) {
  __builtin_memset(to, value, count);
  return to;
}

int memcmp(const void* a, const void* b, std::size_t count) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (std::size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* where, int value, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(where);
  for (std::size_t i = 0; i < count; ++i) {
    if (p[i] == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(p + i);
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}
}
