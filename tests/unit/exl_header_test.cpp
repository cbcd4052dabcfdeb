#include "exl/exl_header.h"

#include <gtest/gtest.h>

#include <vector>

namespace harpfold {
namespace {

std::vector<std::uint8_t> headerFor(std::uint16_t length) {
  const auto bytes = exlHeaderBytes(makeExlHeader(length));
  return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> withLength(std::uint8_t low, std::uint8_t high) {
  return {0x4B, 0x4F, 0x52, 0x47, 0x35, 0x00, 0x02, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, low,  high};
}

TEST(ExlHeader, LengthIsLowByteFirst) {
  struct Case {
    std::uint16_t length;
    std::uint8_t low, high;
  };
  const Case cases[] = {
      {2, 0x02, 0x00},   {6, 0x06, 0x00},    {255, 0xFF, 0x00},  {256, 0x00, 0x01},
      {300, 0x2C, 0x01}, {4095, 0xFF, 0x0F}, {4096, 0x00, 0x10}, {65535, 0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(headerFor(c.length), withLength(c.low, c.high)) << "N = " << c.length;
  }
}

TEST(ExlHeader, FieldsHoldMagicAndFixedBlock) {
  const ExlHeader header = makeExlHeader(300);
  EXPECT_EQ(std::string(header.magic.begin(), header.magic.end()), "KORG5");
  EXPECT_EQ(header.fixedBlock[1], 0x02);
  for (std::size_t i = 0; i < header.fixedBlock.size(); ++i) {
    if (i != 1) {
      EXPECT_EQ(header.fixedBlock[i], 0x00) << "fixed byte " << i;
    }
  }
}

}  // namespace
}  // namespace harpfold
