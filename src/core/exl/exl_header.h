// The 18-byte header at the start of every EXL file.
#pragma once

#include <array>
#include <cstdint>

namespace harpfold {

struct ExlHeader {
  std::array<std::uint8_t, 5> magic;        // "KORG5", no length, no terminator
  std::array<std::uint8_t, 11> fixedBlock;  // 00 02 00 ... 00, the same in every file
  std::array<std::uint8_t, 2> dataLength;   // N, low byte first on every host
};
static_assert(sizeof(ExlHeader) == 18, "the header has no gaps");

inline constexpr std::size_t kExlHeaderSize = sizeof(ExlHeader);

// The header for a dump of `dataLength` bytes (2 to 65535). Cannot fail.
ExlHeader makeExlHeader(std::uint16_t dataLength);

// The header as the bytes that go at file offset 0.
std::array<std::uint8_t, kExlHeaderSize> exlHeaderBytes(const ExlHeader& header);

}  // namespace harpfold
