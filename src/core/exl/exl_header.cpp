#include "exl/exl_header.h"

namespace harpfold {

ExlHeader makeExlHeader(std::uint16_t dataLength) {
  return ExlHeader{
      {'K', 'O', 'R', 'G', '5'},
      {0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {static_cast<std::uint8_t>(dataLength & 0xFF), static_cast<std::uint8_t>(dataLength >> 8)},
  };
}

std::array<std::uint8_t, kExlHeaderSize> exlHeaderBytes(const ExlHeader& header) {
  std::array<std::uint8_t, kExlHeaderSize> bytes{};
  std::size_t at = 0;
  for (std::uint8_t b : header.magic) bytes[at++] = b;
  for (std::uint8_t b : header.fixedBlock) bytes[at++] = b;
  for (std::uint8_t b : header.dataLength) bytes[at++] = b;
  return bytes;
}

}  // namespace harpfold
