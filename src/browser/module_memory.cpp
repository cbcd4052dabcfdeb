#include "browser/module_memory.h"

#include <cstdint>

extern "C" unsigned char __heap_base;

namespace harpfold::web {
namespace {

constexpr std::size_t kPageSize = 65536;

// Constant-initialised: the linker runs any dynamic initialiser again at
// the start of every exported function.
constinit std::size_t next = 0;

}  // namespace

bool startArena(std::size_t bytes) {
  const std::size_t start = arenaBytes(reinterpret_cast<std::size_t>(&__heap_base));
  const std::size_t have = __builtin_wasm_memory_size(0) * kPageSize;
  if (bytes > SIZE_MAX - start) return false;
  if (start + bytes > have) {
    const std::size_t pages = (start + bytes - have + kPageSize - 1) / kPageSize;
    if (__builtin_wasm_memory_grow(0, pages) == SIZE_MAX) return false;
  }
  next = start;
  return true;
}

std::uint8_t* takeArena(std::size_t bytes) {
  auto* at = reinterpret_cast<std::uint8_t*>(next);
  next += arenaBytes(bytes);
  return at;
}

}  // namespace harpfold::web
