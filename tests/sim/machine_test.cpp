// The simulated machine's own rules, with the DOS layer on it, where the
// core's tests lean on them: if these were wrong, a core test could pass
// against a DOS that does not exist. Driven through the DOS layer's service
// table alone, without the core.
#include <gtest/gtest.h>

#include "sim_support.h"

namespace harpfold::sim::test {
namespace {

// The span points into the text and copies nothing, so the text must outlive it; the string
// literals passed below do.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each name is opened through the service table and judged by the fault it returns.
TEST(Machine, NamesAreFoundAsDosFindsThem) {
  DosMachine m;
  m.makeDirectory("C:\\DUMPS\\OLD");
  m.setCurrentDirectory("C:\\DUMPS");
  m.putFile("C:\\DUMPS\\SONG.SYX", {1, 2, 3});
  m.putFile("C:\\DUMPS\\LONGNAME.SYS", {4});
  m.putFile("C:\\TOP.SYX", {5});
  // The table's functions take self as their first argument and act on this machine, so it is used
  // while m is alive.
  const Platform p = m.platform();
  struct Case {
    std::string_view name;
    Fault fault;
    const char* why;
  };
  // The climbing name goes from C:\DUMPS into OLD, back to DUMPS, up to the root and finds
  // C:\TOP.SYX there. The two names on drive Q give different faults because only the one without
  // a leading backslash needs that drive's current directory.
  const Case cases[] = {
      {"song.syx", Fault::None, "letter case does not matter"},
      {"C:/dumps/Song.Syx", Fault::None, "a forward slash separates like a backslash"},
      {"longnamefile", Fault::NoSuchFile,
       "a long name without a dot is cut to LONGNAME, which has no extension"},
      {"longname.sysex", Fault::None, "an extension of more than three letters is cut to three"},
      {"old\\..\\..\\top.syx", Fault::None, "'..' climbs from the current directory"},
      {"nosuch.syx", Fault::NoSuchFile, "the directory exists, the file does not"},
      {"none\\song.syx", Fault::PathNotFound, "a directory on the path is missing"},
      {"song.syx\\x", Fault::PathNotFound, "a file is no directory"},
      {"old", Fault::AccessDenied, "a directory opened as a file"},
      {"a.b.c", Fault::BadFileName, "two dots in one component"},
      {"q:song.syx", Fault::NoSuchDrive, "a missing drive's current directory is needed"},
      {"q:\\song.syx", Fault::PathNotFound, "a missing drive with a rooted name"},
  };
  for (const Case& c : cases) {
    const OpenResult result = p.open(p.self, c.name, Access::ReadOnly);
    // The faults are compared by name so that a failure shows words rather than numbers.
    EXPECT_EQ(faultName(result.fault), faultName(c.fault)) << c.name << ": " << c.why << "\n"
                                                           << m.transcript();
    // Closing the successful opens makes the count at the end speak for the failed ones: they must
    // leave no handle behind.
    if (result.fault == Fault::None) p.close(p.self, result.file);
  }
  EXPECT_EQ(m.openFileCount(), 0u);
}

// A full disk is no fault in DOS but a short count: of 8 bytes 5 fit, and the next write stores 0.
// A caller has to compare the count with what it asked for, or it would lose bytes without
// noticing.
TEST(Machine, AWriteOnAFullDiskStoresWhatFitsThenNothing) {
  DosMachine m;
  m.driveOptions('C').freeBytes = 5;
  const Platform p = m.platform();
  const OpenResult out = p.create(p.self, "OUT.BIN");
  ASSERT_EQ(out.fault, Fault::None);
  const TransferResult first = p.write(p.self, out.file, bytesOf("abcdefgh"));
  const TransferResult second = p.write(p.self, out.file, bytesOf("ij"));
  EXPECT_EQ(first.fault, Fault::None);
  EXPECT_EQ(first.count, 5u);
  EXPECT_EQ(second.fault, Fault::None);
  EXPECT_EQ(second.count, 0u);
  EXPECT_EQ(asText(*m.fileContent("C:\\OUT.BIN")), "abcde");
  // Emptying gives the space back.
  EXPECT_EQ(p.emptyFile(p.self, out.file), Fault::None);
  // The content "xyz" also shows that writing starts again at the beginning of the file, not at
  // the old position 5.
  EXPECT_EQ(p.write(p.self, out.file, bytesOf("xyz")).count, 3u);
  EXPECT_EQ(asText(*m.fileContent("C:\\OUT.BIN")), "xyz");
}

// A create that meets an existing file is both refused and recorded as a problem, so a test that
// looks at problems() catches it even if the caller copes with the fault.
TEST(Machine, CreateNeverEmptiesAnExistingFile) {
  DosMachine m;
  m.putFile("C:\\KEEP.EXL", {1, 2, 3});
  const Platform p = m.platform();
  EXPECT_NE(p.create(p.self, "keep.exl").fault, Fault::None);
  EXPECT_EQ(m.fileContent("C:\\KEEP.EXL"), (Bytes{1, 2, 3}));
  EXPECT_EQ(m.problems().size(), 1u) << "the core is told by a recorded problem that it created over a file";
}

TEST(Machine, ACriticalErrorWithoutAHandlerIsRecorded) {
  DosMachine m;
  // The failure belongs to the drive itself, so a request that touches A: meets it without a count
  // being armed.
  m.addDrive('A', DriveOptions{.failure = DeviceFailure{DriveProblem::NotReady, false}});
  const Platform p = m.platform();
  const OpenResult result = p.open(p.self, "A:SONG.SYX", Access::ReadOnly);
  EXPECT_NE(result.fault, Fault::None);
  // The stop on a mismatch protects the indexing in the next line.
  ASSERT_EQ(m.problems().size(), 1u);
  EXPECT_NE(m.problems()[0].find("Abort, Retry, Fail"), std::string::npos) << m.problems()[0];
  EXPECT_EQ(m.openFileCount(), 0u);
}

TEST(Machine, TeletypeAndBiosShowDifferAtTheLastColumn) {
  DosMachine m;
  m.setScreenColumns(40);
  const Platform p = m.platform();
  EXPECT_EQ(p.screenColumns(p.self), 40u);
  // Columns count from 0, so the fortieth character lands in column 39, and the cursor stays there
  // instead of moving to the next row.
  for (int i = 0; i < 40; ++i) p.screenShow(p.self, 'a');
  EXPECT_EQ(m.cursorRow(), 0) << "the BIOS show stays on the last column";
  EXPECT_EQ(m.cursorColumn(), 39);
  p.screenShow(p.self, 'b');
  EXPECT_EQ(m.screenRow(0), std::string(39, 'a') + "b") << "a further show overwrites the last column";
  // The first of the 40 characters replaces the b in column 39 and wraps; the other 39 fill
  // columns 0 to 38 of row 1, which leaves the cursor in column 39.
  for (int i = 0; i < 40; ++i) p.directConsoleOutput(p.self, 'c');
  EXPECT_EQ(m.screenRow(0), std::string(39, 'a') + "c") << "teletype writes the last column, then wraps";
  EXPECT_EQ(m.screenRow(1), std::string(39, 'c'));
  EXPECT_EQ(m.cursorRow(), 1);
  p.directConsoleOutput(p.self, 0x07);
  EXPECT_EQ(m.beeps(), 1);
  EXPECT_EQ(m.cursorColumn(), 39) << "the bell does not move the cursor";
}

}  // namespace
}  // namespace harpfold::sim::test
