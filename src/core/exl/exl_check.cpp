#include "exl/exl_check.h"

namespace harpfold {

ExlCheck checkExl(std::uint64_t size, std::span<const std::uint8_t, kExlCheckedStart> start,
                  std::uint8_t last) {
  if (size < kSmallestExlSize) return {ExlCheckOutcome::NotExl, 0, 0};
  // Every header but its length is the same in every file.
  for (std::size_t i = 0; i < kExlFixedSize; ++i) {
    if (start[i] != kExlHeaderStart[i]) return {ExlCheckOutcome::NotExl, 0, 0};
  }
  const auto stated = static_cast<std::uint16_t>(start[kExlHeaderSize - 2] | start[kExlHeaderSize - 1] << 8);
  const std::uint64_t held = size - kExlHeaderSize;
  if (stated != held) return {ExlCheckOutcome::WrongLength, stated, held};
  if (start[kExlHeaderSize] != kSysExStart || last != kSysExEnd)
    return {ExlCheckOutcome::NotSysEx, stated, held};
  return {ExlCheckOutcome::Accepted, stated, held};
}

}  // namespace harpfold
