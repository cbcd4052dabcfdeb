#include "browser/module_memory.h"

#include <cstring>

extern "C" unsigned char __heap_base;

namespace harpfold::web {
namespace {

constexpr std::size_t kPageSize = 65536;
constexpr std::size_t kAlignment = 16;

// Whether `bytes` rounded up to the alignment can be added to `total`.
bool addRounded(std::size_t& total, std::size_t bytes) {
  if (bytes > SIZE_MAX - kAlignment) return false;
  const std::size_t rounded = (bytes + kAlignment - 1) & ~(kAlignment - 1);
  if (rounded > SIZE_MAX - total) return false;
  total += rounded;
  return true;
}

}  // namespace

bool layOut(std::span<const std::size_t> sizes, std::span<std::uint8_t*> at) {
  std::size_t end = reinterpret_cast<std::size_t>(&__heap_base);
  if (!addRounded(end, 0)) return false;
  const std::size_t start = end;
  for (const std::size_t bytes : sizes) {
    if (!addRounded(end, bytes)) return false;
  }
  const std::size_t have = __builtin_wasm_memory_size(0) * kPageSize;
  if (end > have) {
    const std::size_t pages = (end - have + kPageSize - 1) / kPageSize;
    if (__builtin_wasm_memory_grow(0, pages) == SIZE_MAX) return false;
  }
  // The module's memory is laid out by address; a pointer is made from
  // each one.
  std::size_t next = start;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    at[i] = reinterpret_cast<std::uint8_t*>(next);  // NOLINT(performance-no-int-to-ptr)
    addRounded(next, sizes[i]);
  }
  // What a fresh instance's memory holds.
  std::memset(reinterpret_cast<void*>(start), 0, end - start);  // NOLINT(performance-no-int-to-ptr)
  return true;
}

}  // namespace harpfold::web
