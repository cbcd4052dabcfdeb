// The memory functions the core and the layer call, which the module has
// no library for; the string functions are shared with DOS. With bulk
// memory the copies are single instructions (memory.copy and memory.fill,
// which allow overlap).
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
}
