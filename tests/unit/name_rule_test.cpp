#include "driver/name_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harpfold {
namespace {

constexpr NameRules kDos{NameSpace::Dos, 129, 0, '\\'};
constexpr NameRules kHost{NameSpace::Host, 4095, 255, '/'};

// The completed name, or "BAD" for a bad file name.
std::string resolve(const std::string& name, const NameRules& rules, const std::string& root,
                    const std::string& cwd) {
  std::vector<char> out(8192);
  const Resolution r = resolveFileName(splitDrive(name).rest, root, cwd, rules, out);
  return r.verdict == NameVerdict::Resolved ? std::string(r.completed) : "BAD";
}

struct RuleCase {
  std::string name;
  std::string dos;   // completed on drive C: with current directory DUMPS
  std::string host;  // completed under /home/user
  const char* why;
};

TEST(NameRule, DosAndHostVerdicts) {
  const std::vector<RuleCase> cases = {
      {"SONG.SYX", "C:\\DUMPS\\SONG.SYX", "/home/user/SONG.SYX", "plain"},
      {"C:\\X\\SONG.SYX", "C:\\X\\SONG.SYX", "/X/SONG.SYX", "absolute; the drive is split off"},
      {"/X/./Y/../SONG", "C:\\X\\SONG", "/X/SONG", "slash separates; . and .. resolved"},
      {"..\\SONG", "C:\\SONG", "/home/SONG", "up from the current directory"},
      {"\\..\\SONG", "BAD", "BAD", ".. above the root"},
      {"..\\..\\SONG", "BAD", "/SONG", "two up is above DOS's root, not the host's"},
      {"A*.SYX", "BAD", "BAD", "wildcard"},
      {"A?.SYX", "BAD", "BAD", "wildcard"},
      {"A\"B", "BAD", "BAD", "double quote"},
      {"A|B", "BAD", "BAD", "vertical bar"},
      {"A<B", "BAD", "BAD", "less than"},
      {"A>B", "BAD", "BAD", "greater than"},
      {"\tSONG", "BAD", "BAD", "control character"},
      {"SO\x1fNG", "BAD", "BAD", "control character"},
      {"X\\A:B", "BAD", "BAD", "colon not after a leading drive letter"},
      {"A+B", "BAD", "/home/user/A+B", "+ is DOS's own"},
      {"A,B", "BAD", "/home/user/A,B", ", is DOS's own"},
      {"A;B", "BAD", "/home/user/A;B", "; is DOS's own"},
      {"A=B", "BAD", "/home/user/A=B", "= is DOS's own"},
      {"A[B]", "BAD", "/home/user/A[B]", "brackets are DOS's own"},
      {"A.B.C", "BAD", "/home/user/A.B.C", "two dots in a component"},
      {"ABCDEFGHI.SYX", "BAD", "/home/user/ABCDEFGHI.SYX", "dot after more than eight"},
      {"ABCDEFGH.SYX", "C:\\DUMPS\\ABCDEFGH.SYX", "/home/user/ABCDEFGH.SYX", "dot after eight"},
      {"ABCDEFGHIJKL", "C:\\DUMPS\\ABCDEFGHIJKL", "/home/user/ABCDEFGHIJKL", "long, no dot: DOS shortens it"},
      {".SYX", "BAD", "/home/user/.SYX", "begins with a dot"},
      {"..EXL", "BAD", "/home/user/..EXL", "begins with a dot, two dots"},
      {"MY.DIR\\SONG", "C:\\DUMPS\\MY.DIR\\SONG", "/home/user/MY.DIR/SONG", "dot in a directory"},
      {"MY SONG.SYX", "C:\\DUMPS\\MY SONG.SYX", "/home/user/MY SONG.SYX", "a blank is allowed"},
      {"ROLAND_FACTORY_BANK-2024.SYX", "BAD", "/home/user/ROLAND_FACTORY_BANK-2024.SYX", "long host name"},
      {"A\\\\B\\", "C:\\DUMPS\\A\\B", "/home/user/A/B", "empty components passed over"},
      {"\xe4\xf6.SYX", "C:\\DUMPS\\\xe4\xf6.SYX", "/home/user/\xe4\xf6.SYX", "bytes from 0x80"},
  };
  for (const RuleCase& c : cases) {
    EXPECT_EQ(resolve(c.name, kDos, "C:\\", "DUMPS"), c.dos) << c.name << ": " << c.why;
    EXPECT_EQ(resolve(c.name, kHost, "/", "home/user"), c.host) << c.name << ": " << c.why;
  }
}

TEST(NameRule, CompletedLengthLimit) {
  // 129 characters once completed pass on DOS; 130 do not.
  const std::string root = "C:\\";
  std::string name;
  while (root.size() + name.size() < 129) name += name.size() % 9 == 8 ? '\\' : 'A';
  ASSERT_EQ(root.size() + name.size(), 129u);
  EXPECT_NE(resolve("\\" + name, kDos, root, ""), "BAD");
  name.back() = 'A';
  EXPECT_EQ(resolve("\\" + name + "B", kDos, root, ""), "BAD");

  // The host: a component past 255 bytes, or a completed name past the limit.
  EXPECT_NE(resolve(std::string(255, 'A'), kHost, "/", "tmp"), "BAD");
  EXPECT_EQ(resolve(std::string(256, 'A'), kHost, "/", "tmp"), "BAD");
  std::string deep;
  for (int i = 0; i < 45; ++i) deep += std::string(100, 'D') + "/";
  EXPECT_EQ(resolve(deep + "X", kHost, "/", "tmp"), "BAD");
}

TEST(NameRule, ACompletedNameTooLongForTheBufferIsBad) {
  std::vector<char> out(8);
  EXPECT_EQ(resolveFileName("ABCDEFGH", "/", "", kHost, out).verdict, NameVerdict::BadFileName);
}

TEST(NameRule, SameDosFileAfterShortening) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
    const char* why;
  };
  const Case cases[] = {
      {"C:\\DUMPS\\SONG.EXL", "C:\\DUMPS\\SONG.exl", true, "case ignored"},
      {"C:\\DUMPS\\SONG.EXLX", "C:\\DUMPS\\SONG.exl", true, "extension kept to three"},
      {"C:\\LONGDIRECTORY\\SONGFILELONG.SYX", "C:\\LONGDIRE\\SONGFILE.SYX", true, "names kept to eight"},
      {"C:\\DUMPS\\SONG.SYX", "C:\\DUMPS\\SONG.exl", false, "another extension"},
      {"C:\\DUMPS\\SONG", "C:\\DUMPS\\SONG.exl", false, "no extension"},
      {"C:\\A\\SONG.EXL", "C:\\B\\SONG.EXL", false, "another directory"},
      {"C:\\A\\SONG.EXL", "C:\\A\\SONG.EXL\\X", false, "one is longer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameDosFile(c.a, c.b), c.same) << c.a << " / " << c.b << ": " << c.why;
  }
}

TEST(NameRule, DriveLetters) {
  EXPECT_EQ(splitDrive("c:\\x").drive, 'C');
  EXPECT_EQ(splitDrive("c:\\x").rest, "\\x");
  EXPECT_EQ(splitDrive("Z:song").drive, 'Z');
  EXPECT_EQ(splitDrive("song").drive, 0);
  EXPECT_EQ(splitDrive("1:song").drive, 0);
  EXPECT_EQ(splitDrive(":song").drive, 0);
}

}  // namespace
}  // namespace harpfold
