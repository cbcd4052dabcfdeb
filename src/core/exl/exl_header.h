// The EXL format: a SysEx dump (F0 ... F7) behind an 18-byte header, in a
// file named with ".exl".
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace harpfold {

// A dump starts and ends with these bytes and is copied with them.
inline constexpr std::uint8_t kSysExStart = 0xF0;
inline constexpr std::uint8_t kSysExEnd = 0xF7;

// What each program's output name ends with: harpfold's EXL file, and
// exl2syx's dump.
inline constexpr std::string_view kExlExtension = ".exl";
inline constexpr std::string_view kSysExExtension = ".syx";

// The largest dump the header's 16-bit length can describe.
inline constexpr std::uint32_t kMaxDataLength = 65535;

struct ExlHeader {
  std::array<std::uint8_t, 5> magic;        // "KORG5", no length, no terminator
  std::array<std::uint8_t, 11> fixedBlock;  // 00 02 00 ... 00, the same in every file
  std::array<std::uint8_t, 2> dataLength;   // N, low byte first on every host
};
static_assert(sizeof(ExlHeader) == 18, "the header has no gaps");

inline constexpr std::size_t kExlHeaderSize = sizeof(ExlHeader);

// A copy buffer of this size moves a whole EXL file, header and the largest
// dump, in one read and one write.
inline constexpr std::size_t kWholeExlSize = kExlHeaderSize + kMaxDataLength;

// The header for a dump of `dataLength` bytes (2 to 65535). Cannot fail.
constexpr ExlHeader makeExlHeader(std::uint16_t dataLength) {
  return ExlHeader{
      {'K', 'O', 'R', 'G', '5'},
      {0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {static_cast<std::uint8_t>(dataLength & 0xFF), static_cast<std::uint8_t>(dataLength >> 8)},
  };
}

// The header as the bytes that go at file offset 0.
constexpr std::array<std::uint8_t, kExlHeaderSize> exlHeaderBytes(const ExlHeader& header) {
  // The fields are byte arrays in file order with no gaps between them.
  return std::bit_cast<std::array<std::uint8_t, kExlHeaderSize>>(header);
}

// What every EXL file begins with: its header but the length.
inline constexpr std::size_t kExlFixedSize = kExlHeaderSize - 2;
inline constexpr std::array<std::uint8_t, kExlHeaderSize> kExlHeaderStart = exlHeaderBytes(makeExlHeader(0));

}  // namespace harpfold
