#include "exl/exl_header.h"

#include <bit>

namespace harpfold {

ExlHeader makeExlHeader(std::uint16_t dataLength) {
  return ExlHeader{
      {'K', 'O', 'R', 'G', '5'},
      {0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {static_cast<std::uint8_t>(dataLength & 0xFF), static_cast<std::uint8_t>(dataLength >> 8)},
  };
}

std::array<std::uint8_t, kExlHeaderSize> exlHeaderBytes(const ExlHeader& header) {
  // The fields are byte arrays in file order with no gaps between them.
  return std::bit_cast<std::array<std::uint8_t, kExlHeaderSize>>(header);
}

}  // namespace harpfold
