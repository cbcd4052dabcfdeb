#include "driver/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected.h"
#include "helpers/ascii.h"

namespace harpfold {
namespace {

struct NameCase {
  std::string tail;
  std::string input;
  std::string output;  // empty for the usage case
};

// Both names of `tail`, in exactly the room the tail is said to need.
Names namesOf(const std::string& tail, std::vector<char>& buffer,
              std::string_view extension = kExlExtension) {
  buffer.assign(namesCapacityFor(tail.size()), '\0');
  return namesFromTail(tail, extension, buffer);
}

std::string upper(std::string_view text) {
  std::string folded;
  for (char c : text) folded += asciiUpper(c);
  return folded;
}

TEST(Names, TailToInputAndOutput) {
  const std::vector<NameCase> cases = {
      {"", "", ""},
      {"   ", "", ""},
      {"  song.syx  ", "SONG.SYX", "SONG.exl"},
      {"song", "SONG", "SONG.exl"},
      {"song.", "SONG.", "SONG.exl"},
      {"a.b.c", "A.B.C", "A.B.exl"},
      {".syx", ".SYX", ".exl"},
      {"c:\\dumps\\song.syx", "C:\\DUMPS\\SONG.SYX", "C:\\DUMPS\\SONG.exl"},
      // The stem is cut in the last component only: the output lies beside the input.
      {"c:\\my.dir\\song", "C:\\MY.DIR\\SONG", "C:\\MY.DIR\\SONG.exl"},
      {"..\\song", "..\\SONG", "..\\SONG.exl"},
      {"v1.2/dump", "V1.2/DUMP", "V1.2/DUMP.exl"},
      {".cache/dump", ".CACHE/DUMP", ".CACHE/DUMP.exl"},
      {"a.b/c.d\\e.f.syx", "A.B/C.D\\E.F.SYX", "A.B/C.D\\E.F.exl"},  // either separator
      {"dir.x\\.syx", "DIR.X\\.SYX", "DIR.X\\.exl"},
      {"c:song.syx", "C:SONG.SYX", "C:SONG.exl"},
      {"c:song", "C:SONG", "C:SONG.exl"},
      {"song.syx/", "SONG.SYX/", "SONG.SYX/.exl"},  // the last component is empty
      {"my song.syx", "MY SONG.SYX", "MY SONG.exl"},
      {"song.syx other", "SONG.SYX OTHER", "SONG.exl"},
      {"\tsong", "\tSONG", "\tSONG.exl"},        // only the blank is skipped
      {"song.syx\t", "SONG.SYX\t", "SONG.exl"},  // a tab at the end stays
      {"song.exl", "SONG.EXL", "SONG.exl"},
      // Only DOS's own tail ends at a carriage return, and its layer cuts it
      // there; elsewhere it is a byte of the name, which the rule refuses.
      {" song.syx\rjunk", "SONG.SYX\rJUNK", "SONG.exl"},
      {std::string(" so\0ng", 6), "SO", "SO.exl"},          // a NUL ends the tail
      {"a\nb", "A\nB", "A\nB.exl"},                         // a line feed is taken
      {"\xe4\xf6z.syx", "\xe4\xf6Z.SYX", "\xe4\xf6Z.exl"},  // bytes from 0x80 are not folded
      {"{|}~`@[", "{|}~`@[", "{|}~`@[.exl"},                // only a-z fold
  };
  std::vector<char> buffer;
  for (const NameCase& c : cases) {
    const Names names = namesOf(c.tail, buffer);
    const std::string why = "tail [" + expected::escaped(c.tail) + "]";
    EXPECT_EQ(names.input.shown, c.input) << why;
    EXPECT_EQ(upper(names.input.typed), c.input) << why << ": the typed name is the shown one unfolded";
    EXPECT_EQ(names.output.shown, c.output) << why;
    if (!c.output.empty()) {
      EXPECT_EQ(upper(names.output.typed), upper(c.output)) << why;
      EXPECT_TRUE(names.output.typed.ends_with(".exl")) << why;
    }
  }
}

// exl2syx's output: the same stem, its own extension, in both spellings.
TEST(Names, SysExOutputBesideTheInput) {
  const std::vector<NameCase> cases = {
      {"song.exl", "SONG.EXL", "SONG.syx"},
      {"v1.2/Bank.exl", "V1.2/BANK.EXL", "V1.2/BANK.syx"},
      {"dump", "DUMP", "DUMP.syx"},
      {"c:\\dumps\\song.exl", "C:\\DUMPS\\SONG.EXL", "C:\\DUMPS\\SONG.syx"},
  };
  std::vector<char> buffer;
  for (const NameCase& c : cases) {
    const Names names = namesOf(c.tail, buffer, kSysExExtension);
    EXPECT_EQ(names.input.shown, c.input) << c.tail;
    EXPECT_EQ(names.output.shown, c.output) << c.tail;
    EXPECT_EQ(upper(names.output.typed), upper(c.output)) << c.tail;
    EXPECT_TRUE(names.output.typed.ends_with(".syx")) << c.tail;
  }
  // The longest tail the room is stated for still holds both spellings.
  const std::string tail(300, 'a');
  const Names names = namesOf(tail, buffer, kSysExExtension);
  EXPECT_EQ(names.output.typed, tail + ".syx");
  EXPECT_EQ(names.output.shown, std::string(300, 'A') + ".syx");
}

TEST(Names, InputNameHoldsNoLowerCaseNorEdgeBlanks) {
  for (int c = 0; c < 256; ++c) {
    const std::string tail = std::string(" x") + static_cast<char>(c) + "y ";
    std::vector<char> buffer;
    const std::string input{namesOf(tail, buffer).input.shown};
    for (char b : input) {
      EXPECT_FALSE(b >= 'a' && b <= 'z') << "byte " << c;
      EXPECT_NE(b, '\0');
    }
    if (!input.empty()) {
      EXPECT_NE(input.front(), ' ');
      EXPECT_NE(input.back(), ' ');
    }
  }
}

TEST(Names, TheTypedSpellingKeepsEveryByte) {
  struct TypedCase {
    std::string tail;
    std::string input;
    std::string output;
  };
  const TypedCase cases[] = {
      {"  My Dumps/Song.SYX ", "My Dumps/Song.SYX", "My Dumps/Song.exl"},
      {"a.B/c.D", "a.B/c.D", "a.B/c.exl"},
      {"\xe4\xf6z.Syx", "\xe4\xf6z.Syx", "\xe4\xf6z.exl"},
      {std::string(" So\0ng", 6), "So", "So.exl"},
  };
  std::vector<char> buffer;
  for (const TypedCase& c : cases) {
    const Names names = namesOf(c.tail, buffer);
    EXPECT_EQ(names.input.typed, c.input) << expected::escaped(c.tail);
    EXPECT_EQ(names.output.typed, c.output) << expected::escaped(c.tail);
  }
}

TEST(Names, CaseIsIgnoredForAsciiLettersOnly) {
  EXPECT_TRUE(equalIgnoringCase("Song.exl", "SONG.EXL"));
  EXPECT_FALSE(equalIgnoringCase("SONG.EXL", "SONG.EX"));
  EXPECT_FALSE(equalIgnoringCase("\xe4.SYX", "\xc4.SYX"));  // bytes from 0x80 are not letters here
  EXPECT_FALSE(equalIgnoringCase("[", "{"));                // 0x5B and 0x7B differ by 0x20 too
}

// The room namesCapacityFor gives is enough for the longest names a tail
// makes: no dot, so the output adds ".exl" to all of the input.
TEST(Names, LongNamesAreNotCut) {
  std::vector<char> buffer;
  const std::string dotted = " " + std::string(5000, 'a') + ".syx";
  const Names withDot = namesOf(dotted, buffer);
  EXPECT_EQ(withDot.input.shown, std::string(5000, 'A') + ".SYX");
  EXPECT_EQ(withDot.output.shown, std::string(5000, 'A') + ".exl");
  const std::string plain = " " + std::string(5000, 'a');
  const Names withoutDot = namesOf(plain, buffer);
  EXPECT_EQ(withoutDot.input.typed, std::string(5000, 'a'));
  EXPECT_EQ(withoutDot.input.shown, std::string(5000, 'A'));
  EXPECT_EQ(withoutDot.output.typed, std::string(5000, 'a') + ".exl");
  EXPECT_EQ(withoutDot.output.shown, std::string(5000, 'A') + ".exl");
}

}  // namespace
}  // namespace harpfold
