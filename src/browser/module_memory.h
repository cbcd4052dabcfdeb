// The module's memory above its own data, handed out in order. An instance
// serves one request (a run, an image), so nothing is ever given back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace harpfold::web {

// What `take` hands out for a request of `bytes`: rounded up to 16.
constexpr std::size_t arenaBytes(std::size_t bytes) { return (bytes + 15) & ~std::size_t{15}; }

// Grows the memory to hold `bytes` (a sum of arenaBytes) above the module's
// data and starts handing it out from there; false when it cannot grow
// that far.
bool startArena(std::size_t bytes);

// The next `bytes` of what startArena made room for.
std::uint8_t* takeArena(std::size_t bytes);

// An address as the script sees it.
inline std::uint32_t addressOf(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::size_t>(p));
}

}  // namespace harpfold::web
