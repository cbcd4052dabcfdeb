// Whether a file is an EXL file whose dump can be taken out whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "exl/exl_header.h"

namespace harpfold {

enum class ExlCheckOutcome : unsigned char {
  Accepted,     // the header's length is the size less the header; the dump is F0 ... F7
  NotExl,       // shorter than a header and two bytes, or not the fixed header bytes
  WrongLength,  // the header's length is not what follows the header
  NotSysEx,     // the dump does not begin with F0 and end with F7
};

struct ExlCheck {
  ExlCheckOutcome outcome;
  std::uint16_t statedLength;  // the header's length; the dump's, when Accepted
  std::uint64_t heldLength;    // the bytes that follow the header
};

// The smallest EXL file: the header and a dump of two bytes.
inline constexpr std::uint64_t kSmallestExlSize = kExlHeaderSize + 2;

// How many bytes of the file's start the check reads: the header and the
// dump's first byte.
inline constexpr std::size_t kExlCheckedStart = kExlHeaderSize + 1;

// Judges a file of `size` bytes from its first bytes and its last byte,
// which are only looked at when the size is at least kSmallestExlSize.
ExlCheck checkExl(std::uint64_t size, std::span<const std::uint8_t, kExlCheckedStart> start,
                  std::uint8_t last);

}  // namespace harpfold
