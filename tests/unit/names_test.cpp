#include "driver/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected.h"

namespace harpfold {
namespace {

struct NameCase {
  std::string tail;
  std::string input;
  std::string output;  // empty for the usage case
};

std::string inputFor(const std::string& tail, LetterCase letterCase = LetterCase::Fold) {
  std::vector<char> buffer(tail.size());
  return std::string(inputNameFromTail(tail, buffer, letterCase));
}

std::string outputFor(const std::string& input) {
  std::vector<char> buffer(input.size() + 4);
  return std::string(outputNameFor(input, kExlExtension, buffer));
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
  for (const NameCase& c : cases) {
    const std::string input = inputFor(c.tail);
    EXPECT_EQ(input, c.input) << "tail [" << expected::escaped(c.tail) << "]";
    if (!c.output.empty()) {
      EXPECT_EQ(outputFor(input), c.output) << "tail [" << expected::escaped(c.tail) << "]";
    }
  }
}

TEST(Names, InputNameHoldsNoLowerCaseNorEdgeBlanks) {
  for (int c = 0; c < 256; ++c) {
    const std::string tail = std::string(" x") + static_cast<char>(c) + "y ";
    const std::string input = inputFor(tail);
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

TEST(Names, KeepSpellingForPlatformsThatMustCreateAsTyped) {
  EXPECT_EQ(inputFor("  Song.SYX ", LetterCase::Keep), "Song.SYX");
  std::vector<char> buffer(2 * 64 + 4);
  const TypedNames typed = typedNames("  My Dumps/Song.SYX ", buffer);
  EXPECT_EQ(typed.input, "My Dumps/Song.SYX");
  EXPECT_EQ(typed.output, "My Dumps/Song.exl");
  EXPECT_EQ(typedNames("   ", buffer).input, "");
  EXPECT_EQ(typedNames("   ", buffer).output, "");
}

TEST(Names, CaseIsIgnoredForAsciiLettersOnly) {
  EXPECT_TRUE(equalIgnoringCase("Song.exl", "SONG.EXL"));
  EXPECT_FALSE(equalIgnoringCase("SONG.EXL", "SONG.EX"));
  EXPECT_FALSE(equalIgnoringCase("\xe4.SYX", "\xc4.SYX"));  // bytes from 0x80 are not letters here
  EXPECT_FALSE(equalIgnoringCase("[", "{"));                // 0x5B and 0x7B differ by 0x20 too
}

TEST(Names, LongNamesAreNotCut) {
  const std::string tail = " " + std::string(5000, 'a') + ".syx";
  const std::string input = inputFor(tail);
  EXPECT_EQ(input, std::string(5000, 'A') + ".SYX");
  EXPECT_EQ(outputFor(input), std::string(5000, 'A') + ".exl");
}

}  // namespace
}  // namespace harpfold
