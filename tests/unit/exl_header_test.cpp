#include "exl/exl_header.h"

#include <gtest/gtest.h>

#include <vector>

#include "expected.h"

namespace harpfold {
namespace {

std::vector<std::uint8_t> headerFor(std::uint16_t length) {
  const auto bytes = exlHeaderBytes(makeExlHeader(length));
  return {bytes.begin(), bytes.end()};
}

// All 18 bytes: "KORG5", the eleven fixed bytes, the length.
std::vector<std::uint8_t> withLength(std::uint8_t low, std::uint8_t high) {
  std::vector<std::uint8_t> bytes(expected::kExlFixed.begin(), expected::kExlFixed.end());
  bytes.push_back(low);
  bytes.push_back(high);
  return bytes;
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

}  // namespace
}  // namespace harpfold
