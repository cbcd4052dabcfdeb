// What the compiler and the C++ library headers expect of a C library that
// the .COM image does not have, but for the string functions the browser
// build shares (freestanding/string_functions.cpp). ES equals DS throughout the program, as the
// string instructions need.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t count) {
  void* d = to;
  asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(count) : : "memory");
  return to;
}

void* memset(void* to, int value, std::size_t count) {
  void* d = to;
  asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
  return to;
}

void* memmove(void* to, const void* from, std::size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d <= s || d >= s + count) return memcpy(to, from, count);
  // Overlapping with the target above the source: copy from the end.
  while (count-- > 0) d[count] = s[count];
  return to;
}

// Nothing can be reported from here: end with the fatal-report status.
[[noreturn]] void abort() {
  asm volatile("movw $0x4C02, %%ax\n\tint $0x21" : : : "ax");
  for (;;) {
  }
}

[[noreturn]] void __cxa_pure_virtual() { abort(); }

int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }  // the process never returns from main
void* __dso_handle = nullptr;
}

// What a virtual destructor refers to; the program allocates nothing, so
// there is no operator new to pair them with.
// NOLINTBEGIN(cert-dcl54-cpp,misc-new-delete-overloads)
void operator delete(void*, std::size_t) noexcept {}
void operator delete(void*) noexcept {}
// NOLINTEND(cert-dcl54-cpp,misc-new-delete-overloads)
