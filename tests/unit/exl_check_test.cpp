#include "exl/exl_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected.h"

namespace harpfold {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The check as a caller makes it: the first bytes read only from a file
// large enough, the rest of the start left zero.
ExlCheck checkFile(const Bytes& file) {
  std::array<std::uint8_t, kExlCheckedStart> start{};
  std::uint8_t last = 0;
  if (file.size() >= kSmallestExlSize) {
    for (std::size_t i = 0; i < start.size(); ++i) start[i] = file[i];
    last = file.back();
  }
  return checkExl(file.size(), start, last);
}

Bytes exlOf(const Bytes& dump) { return expected::exlFileFor(dump); }

Bytes changed(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST(ExlCheck, OutcomeAndLengths) {
  struct Case {
    const char* name;
    Bytes file;
    ExlCheckOutcome outcome;
    std::uint16_t stated;
    std::uint64_t held;
  };
  const Bytes six = {0xF0, 0x7D, 0x01, 0x02, 0x03, 0xF7};
  const Bytes largest = expected::sysexDump(65535);
  Bytes padded = exlOf(six);
  padded.push_back(0x00);
  // The header for 2 with F0 F7 after it, less its last byte: 19 bytes.
  const Bytes nineteen = cut(exlOf({0xF0, 0xF7}), 19);
  const Case cases[] = {
      {"six", exlOf(six), ExlCheckOutcome::Accepted, 6, 6},
      {"smallest", exlOf({0xF0, 0xF7}), ExlCheckOutcome::Accepted, 2, 2},
      {"largest", exlOf(largest), ExlCheckOutcome::Accepted, 65535, 65535},
      {"several messages", exlOf({0xF0, 0xF7, 0xF0, 0xF7}), ExlCheckOutcome::Accepted, 4, 4},
      {"empty", {}, ExlCheckOutcome::NotExl, 0, 0},
      {"header alone", cut(exlOf(six), 18), ExlCheckOutcome::NotExl, 0, 0},
      {"one byte short of the smallest", nineteen, ExlCheckOutcome::NotExl, 0, 0},
      {"a dump, not an EXL file", six, ExlCheckOutcome::NotExl, 0, 0},
      {"magic changed", changed(exlOf(six), 0, 'k'), ExlCheckOutcome::NotExl, 0, 0},
      {"fixed block changed", changed(exlOf(six), 6, 0x03), ExlCheckOutcome::NotExl, 0, 0},
      {"last fixed byte changed", changed(exlOf(six), 15, 0x01), ExlCheckOutcome::NotExl, 0, 0},
      {"truncated", cut(exlOf(six), 22), ExlCheckOutcome::WrongLength, 6, 4},
      {"padded", padded, ExlCheckOutcome::WrongLength, 6, 7},
      {"length's high byte", changed(exlOf(six), 17, 0x01), ExlCheckOutcome::WrongLength, 262, 6},
      {"dump starts wrong", changed(exlOf(six), 18, 0xF1), ExlCheckOutcome::NotSysEx, 6, 6},
      {"dump ends wrong", changed(exlOf(six), 23, 0xF0), ExlCheckOutcome::NotSysEx, 6, 6},
  };
  for (const Case& c : cases) {
    const ExlCheck check = checkFile(c.file);
    EXPECT_EQ(check.outcome, c.outcome) << c.name;
    if (c.outcome == ExlCheckOutcome::NotExl) continue;
    EXPECT_EQ(check.statedLength, c.stated) << c.name;
    EXPECT_EQ(check.heldLength, c.held) << c.name;
  }
}

// A file larger than any EXL file holds: its size is told, not cut to 16 bits.
TEST(ExlCheck, AHugeFileIsAWrongLength) {
  std::array<std::uint8_t, kExlCheckedStart> start{};
  const auto header = exlHeaderBytes(makeExlHeader(6));
  for (std::size_t i = 0; i < header.size(); ++i) start[i] = header[i];
  start[kExlHeaderSize] = kSysExStart;
  const std::uint64_t size = 18 + (std::uint64_t{1} << 32) + 6;
  const ExlCheck check = checkExl(size, start, kSysExEnd);
  EXPECT_EQ(check.outcome, ExlCheckOutcome::WrongLength);
  EXPECT_EQ(check.heldLength, size - 18);
}

}  // namespace
}  // namespace harpfold
