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

// A refused result whose text is `pattern` with each % replaced by the next
// of `numbers` (%2, %4: at least two, four digits), each # by "s" unless
// the number before it is 1, each @ by the next of `texts` and each & by
// the next of `texts` as a host name in quotes (cut at a character's start
// when it is long).
FloppyResult refusal(FloppyOutcome outcome, std::string_view pattern,
                     std::initializer_list<std::string_view> texts,
                     std::initializer_list<std::size_t> numbers, std::size_t refusedFile = 0);

inline std::uint32_t get16(std::span<const std::uint8_t> at, std::size_t offset) {
  return static_cast<std::uint32_t>(at[offset] | (at[offset + 1] << 8));
}
inline std::uint32_t get32(std::span<const std::uint8_t> at, std::size_t offset) {
  return get16(at, offset) | (get16(at, offset + 2) << 16);
}

std::uint32_t fatEntry(std::span<const std::uint8_t> fat, std::uint32_t cluster);

// The 8.3 name of a directory entry's first 11 bytes, as "SONG.EXL", lower
// case where the entry's bits say so; bytes from 0x80 up, which depend on a
// code page, become _.
std::size_t entryNameText(std::span<const std::uint8_t> entry, std::span<char> out);

}  // namespace harpfold::floppy
