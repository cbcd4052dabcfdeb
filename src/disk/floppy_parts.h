// What the writer, the reader and the adder share inside the disk module:
// refusal texts, little-endian fields and FAT12 entries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "disk/floppy_image.h"

namespace harpfold::floppy {

// One argument of a refusal's text: a number (at least `digits` long), a
// text as it is, or a host name in quotes (cut at a character's start when
// it is long).
struct Piece {
  enum class Kind : std::uint8_t { Number, Text, Name };
  Kind kind;
  std::size_t number;
  std::string_view text;
  std::uint8_t digits;
};
constexpr Piece number(std::size_t n, std::uint8_t digits = 1) {
  return {Piece::Kind::Number, n, {}, digits};
}
constexpr Piece text(std::string_view s) { return {Piece::Kind::Text, 0, s, 0}; }
constexpr Piece quoted(std::string_view s) { return {Piece::Kind::Name, 0, s, 0}; }

// A refused result whose text is `pattern` with each % replaced by the next
// piece, and each # by "s" unless the number before it is 1.
FloppyResult refusal(FloppyOutcome outcome, std::string_view pattern, std::initializer_list<Piece> pieces,
                     std::size_t refusedFile = 0);

inline std::uint32_t get16(std::span<const std::uint8_t> at, std::size_t offset) {
  return static_cast<std::uint32_t>(at[offset] | (at[offset + 1] << 8));
}
inline std::uint32_t get32(std::span<const std::uint8_t> at, std::size_t offset) {
  return get16(at, offset) | (get16(at, offset + 2) << 16);
}

inline std::uint32_t fatEntry(std::span<const std::uint8_t> fat, std::uint32_t cluster) {
  const std::uint32_t pair = get16(fat, cluster * 3 / 2);
  return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
}

// The 8.3 name of a directory entry's first 11 bytes, as "SONG.EXL"; bytes
// from 0x80 up, which depend on a code page, become _. With `caseBits`,
// the lower-case bits of the entry apply.
std::size_t entryNameText(std::span<const std::uint8_t> entry, std::span<char> out, bool caseBits);

}  // namespace harpfold::floppy
