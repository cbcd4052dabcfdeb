// Every ordinary outcome of a run, end to end on the simulated machine with
// standard output redirected to a file: the exact bytes, the exit status,
// the files afterwards.
#include <gtest/gtest.h>

#include "sim_support.h"

namespace harpfold::sim::test {
namespace {

// The expected text of a successful run as a redirected file receives it; dataLength is the dump's
// size without the header and decides the number of dots.
std::string convertedOutput(std::string_view outputName, std::size_t dataLength) {
  return redirected(converted(outputName, dataLength));
}

// The usage answer must come from the tail alone, which the count of zero file requests proves.
TEST(Usage, ATailWithNoNamePrintsUsageAndBannerAndOpensNothing) {
  struct Case {
    std::string tail;
    const char* why;
  };
  // The NUL case gives its length, 11 bytes, because a string built from the plain literal would
  // end at the NUL and lose the name that follows it.
  const Case cases[] = {
      {"\r", "the empty command line"},
      {"", "a tail without its carriage return"},
      {"    \r", "blanks only"},
      {" \rsong.syx\r", "a name after the carriage return is not part of the tail"},
      {std::string(" \0song.syx\r", 11), "a NUL ends the tail"},
  };
  for (const Case& c : cases) {
    DosMachine m;
    // The song exists, so a parser that read on past the carriage return or the NUL would find and
    // convert it instead of printing the usage.
    setUpSong(m, sysexDump(300));
    m.setCommandTail(c.tail);
    const RunResult r = run(m);
    EXPECT_EQ(r.output, lines({kUsageLine}) + banner()) << c.why << "\n" << m.transcript();
    EXPECT_EQ(r.status, 1) << c.why;
    EXPECT_EQ(m.fileCalls(), 0) << c.why;
    EXPECT_TRUE(endedCleanly(m)) << c.why;
  }
}

// Both inputs must give the same text and status, though the empty file can be opened and the
// missing one cannot.
TEST(NotFound, AMissingOrEmptyInputGivesTheNotFoundLineBeepAndBanner) {
  struct Case {
    std::string tail;
    std::string_view inputPath;
    bool inputExists;
    const char* why;
  };
  const Case cases[] = {
      {tail("missing.syx"), "C:\\DUMPS\\MISSING.SYX", false, "no such file"},
      {tail("empty.syx"), "C:\\DUMPS\\EMPTY.SYX", true, "an empty file counts as not found"},
  };
  for (const Case& c : cases) {
    DosMachine m;
    setUpSong(m, sysexDump(300));
    m.putFile("C:\\DUMPS\\EMPTY.SYX", {});
    m.setCommandTail(c.tail);
    // Taken after the setup and before the run, so a file created or deleted by the program shows
    // as a difference.
    const auto before = m.listDirectory("C:\\DUMPS");
    const RunResult r = run(m);
    EXPECT_EQ(r.output, kNotFoundLine + "\r\n\a" + banner()) << c.why << "\n" << m.transcript();
    EXPECT_EQ(r.status, 1) << c.why;
    EXPECT_EQ(m.fileExists(c.inputPath), c.inputExists) << c.why;
    EXPECT_EQ(m.listDirectory("C:\\DUMPS"), before) << c.why << ": nothing created or deleted";
    EXPECT_TRUE(endedCleanly(m)) << c.why;
  }
}

TEST(NotSysEx, OnlyTheFirstAndLastBytesDecideAndTheRefusalNamesTheInput) {
  struct Case {
    Bytes input;
    const char* why;
  };
  // Each input breaks the rule at one end at least: the one beginning with K ends in F7 and fails
  // by its first byte, the one cut short begins with F0 and fails by its last. A single byte fails
  // whichever of the two it is.
  const Case cases[] = {
      {{0xF0}, "one byte cannot be both F0 and F7"},
      {{0xF7}, "one byte cannot be both F0 and F7"},
      {{'K', 'O', 'R', 'G', '5', 0xF0, 0xF7}, "an EXL file begins with K"},
      {{0xF0, 0x7D, 0x01, 0x02}, "a dump cut short"},
      {{0x00, 0xF0, 0xF7}, "a leading zero byte"},
  };
  for (const Case& c : cases) {
    DosMachine m;
    setUpSong(m, c.input);
    const RunResult r = run(m);
    EXPECT_EQ(r.output, redirected(notSysEx("SONG.SYX"))) << c.why << "\n" << m.transcript();
    EXPECT_EQ(r.status, 1) << c.why;
    EXPECT_EQ(m.fileContent(kSongPath), c.input) << c.why;
    // The refusal comes before an output is created, so no empty file is left beside the input.
    EXPECT_FALSE(m.fileExists(kExlPath)) << c.why;
    EXPECT_TRUE(endedCleanly(m)) << c.why;
  }
}

TEST(Converted, TheOutputIsTheHeaderAndTheDumpWithADotPerThousandBytes) {
  struct Case {
    std::size_t size;
    const char* why;
  };
  // The sizes sit on both sides of each change: 999 and 1000 around the first dot, 1999 and 2000
  // around the second. 65535 is the most that the header's two length bytes can hold.
  const Case cases[] = {
      {2, "the smallest dump, F0 F7"},
      {300, "the typical run: no dot"},
      {999, "one byte short of the first dot"},
      {1000, "the first dot"},
      {1999, "still one dot"},
      {2000, "two dots"},
      {65535, "the largest dump passes: 65 dots, the line full at column 80, length FF FF"},
  };
  for (const Case& c : cases) {
    DosMachine m;
    const Bytes dump = sysexDump(c.size);
    setUpSong(m, dump);
    const RunResult r = run(m);
    EXPECT_EQ(r.output, convertedOutput("SONG.exl", c.size)) << c.why << "\n" << m.transcript();
    EXPECT_EQ(r.status, 0) << c.why;
    EXPECT_EQ(m.fileContent(kExlPath), exlFileFor(dump)) << c.why;
    EXPECT_EQ(m.fileContent(kSongPath), dump) << c.why;
    EXPECT_TRUE(endedCleanly(m)) << c.why;
  }
}

TEST(Converted, TheSixByteExampleGivesExactlyTheseBytes) {
  DosMachine m;
  setUpSong(m, {0xF0, 0x7D, 0x01, 0x02, 0x03, 0xF7});
  EXPECT_EQ(run(m).status, 0);
  // The header is 18 bytes long, and its last two hold the dump's length with the low byte first:
  // 06 00 for 6 bytes. The dump follows unchanged from offset 18.
  const Bytes expected = {0x4B, 0x4F, 0x52, 0x47, 0x35, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0xF0, 0x7D, 0x01, 0x02, 0x03, 0xF7};
  EXPECT_EQ(m.fileContent(kExlPath), expected) << m.transcript();
}

// Buffering must not show: every buffer size gives the same file and the
// same dots, including buffers that hold less than one thousand bytes and
// sizes that divide neither the dump nor the header.
TEST(Converted, EveryCopyBufferSizeGivesTheSameFileAndDots) {
  // 19 is the header and one data byte, 1018 the header and the first thousand, 65553 the largest
  // file in one piece, and 70000 more than a file can need.
  const std::size_t bufferSizes[] = {19, 20, 37, 700, 999, 1000, 1018, 4096, 65553, 70000};
  const std::size_t dumpSizes[] = {2, 999, 1000, 2500, 65535};
  for (std::size_t size : dumpSizes) {
    const Bytes dump = sysexDump(size);
    for (std::size_t buffer : bufferSizes) {
      DosMachine m;
      setUpSong(m, dump);
      const RunResult r = run(m, buffer);
      EXPECT_EQ(r.output, convertedOutput("SONG.exl", size)) << "dump " << size << ", buffer " << buffer;
      EXPECT_EQ(m.fileContent(kExlPath), exlFileFor(dump)) << "dump " << size << ", buffer " << buffer;
      EXPECT_TRUE(endedCleanly(m)) << "dump " << size << ", buffer " << buffer;
    }
  }
}

TEST(Converted, TheCopyMovesManyBytesPerRequest) {
  DosMachine m;
  setUpSong(m, sysexDump(65535));
  // About sixteen bufferfuls of 4096 bytes cover the dump, so the limit of 100 leaves room for
  // other requests while still ruling out a copy in very small pieces.
  ASSERT_EQ(run(m, 4096).status, 0);
  // A byte-at-a-time copy would make 65535 reads and as many writes.
  EXPECT_LT(m.calls(Operation::Read) + m.calls(Operation::Write), 100) << m.transcript();
}

// The new file is 1518 bytes long, between the two old lengths. The old bytes are 0x55, so any
// that survive at the end show up in the comparison.
TEST(Converted, AnExistingOutputIsReplacedWhateverItsLength) {
  struct Case {
    std::size_t oldLength;
    const char* why;
  };
  const Case cases[] = {
      {5000, "a longer file is cut to 18 + N bytes"},
      {3, "a shorter file grows to 18 + N bytes"},
  };
  for (const Case& c : cases) {
    DosMachine m;
    const Bytes dump = sysexDump(1500);
    setUpSong(m, dump);
    m.putFile(kExlPath, Bytes(c.oldLength, 0x55));
    const RunResult r = run(m);
    EXPECT_EQ(r.status, 0) << c.why;
    EXPECT_EQ(m.fileContent(kExlPath), exlFileFor(dump)) << c.why << "\n" << m.transcript();
    // An existing output is opened and emptied, not created anew; the simulated machine refuses a
    // create over a file.
    EXPECT_EQ(m.calls(Operation::Create), 0) << c.why;
    EXPECT_TRUE(endedCleanly(m)) << c.why;
  }
}

// The output name keeps the path as it was typed, in capitals, and takes the extension in small
// letters.
TEST(Converted, TheNameIsTakenFromTheTailAsDosGivesIt) {
  struct Case {
    std::string tail;
    std::string outputName;
    std::string_view outputPath;
    const char* why;
  };
  // In the last case DOS opens SONG.SYX because it cuts SYXFILE to three letters, while the output
  // name drops the typed extension as a whole. The NUL case again needs its length, 15, to keep
  // the bytes behind the NUL.
  const Case cases[] = {
      {"  song.syx  \r", "SONG.exl", kExlPath, "blanks around the name are dropped"},
      {" song.syx\rjunk after the end", "SONG.exl", kExlPath, "bytes after the carriage return are ignored"},
      {std::string(" song.syx\0junk\r", 15), "SONG.exl", kExlPath, "a NUL ends the name"},
      {" c:\\dumps\\song.syx\r", "C:\\DUMPS\\SONG.exl", kExlPath, "a full path carries into the output name"},
      {" ..\\dumps\\song.syx\r", "..\\DUMPS\\SONG.exl", kExlPath, "a relative path through the parent"},
      {" song.syxfile\r", "SONG.exl", kExlPath, "DOS cuts the extension to SYX"},
  };
  for (const Case& c : cases) {
    DosMachine m;
    const Bytes dump = sysexDump(1200);
    setUpSong(m, dump);
    m.setCommandTail(c.tail);
    const RunResult r = run(m);
    EXPECT_EQ(r.output, convertedOutput(c.outputName, dump.size())) << c.why << "\n" << m.transcript();
    EXPECT_EQ(m.fileContent(c.outputPath), exlFileFor(dump)) << c.why;
    EXPECT_TRUE(endedCleanly(m)) << c.why;
  }
}

// Only the name's last component loses its extension: the output lies
// beside the input, whatever dots the directories hold.
TEST(Converted, TheOutputLiesBesideItsInput) {
  // An empty elsewhere means that the case names no wrong place to check.
  struct Case {
    std::string tail;
    std::string_view inputPath;
    std::string outputName;
    std::string_view outputPath;
    std::string_view elsewhere;  // where a cut at the name's last dot would write
    const char* why;
  };
  // Cutting "V1.2\DUMP" at its last dot would leave "V1" and write C:\DUMPS\V1.EXL. The dot search
  // has to stop at the last separator, and the second case shows that a forward slash counts as
  // one.
  const Case cases[] = {
      {tail("v1.2\\dump"), "C:\\DUMPS\\V1.2\\DUMP", "V1.2\\DUMP.exl", "C:\\DUMPS\\V1.2\\DUMP.EXL",
       "C:\\DUMPS\\V1.EXL", "a dotted directory, a name without a dot"},
      {tail("my.dir/song.syx"), "C:\\DUMPS\\MY.DIR\\SONG.SYX", "MY.DIR/SONG.exl",
       "C:\\DUMPS\\MY.DIR\\SONG.EXL", "", "a dotted directory, a slash"},
      {tail("c:\\my.dir\\song"), "C:\\MY.DIR\\SONG", "C:\\MY.DIR\\SONG.exl", "C:\\MY.DIR\\SONG.EXL",
       "C:\\MY.EXL", "a full path"},
      {tail("..\\song"), "C:\\SONG", "..\\SONG.exl", "C:\\SONG.EXL", "", "the parent directory"},
  };
  for (const Case& c : cases) {
    DosMachine m;
    const Bytes dump = sysexDump(1200);
    setUpSong(m, {});
    m.makeDirectory("C:\\DUMPS\\V1.2");
    m.makeDirectory("C:\\DUMPS\\MY.DIR");
    m.makeDirectory("C:\\MY.DIR");
    m.putFile(c.inputPath, dump);
    m.setCommandTail(c.tail);
    const RunResult r = run(m);
    EXPECT_EQ(r.output, convertedOutput(c.outputName, dump.size())) << c.why << "\n" << m.transcript();
    EXPECT_EQ(m.fileContent(c.outputPath), exlFileFor(dump)) << c.why;
    // The comparison with the right path alone would not notice a second file written to the wrong
    // place.
    if (!c.elsewhere.empty()) {
      EXPECT_FALSE(m.fileExists(c.elsewhere)) << c.why;
    }
    EXPECT_EQ(m.fileContent(c.inputPath), dump) << c.why;
    EXPECT_TRUE(endedCleanly(m)) << c.why;
  }
}

TEST(Converted, AFullTailOf126BytesIsOneName) {
  // A name of 125 bytes, within DOS's 129, typed as the longest tail DOS
  // gives: its blank, the name and the carriage return in 127 bytes.
  DosMachine m;
  std::string path = "C:";
  // The length adds up as 2 for "C:", 12 times 9 for the directories, 7 for "\NNNNNN" and 8 for
  // "\SONG.SY", which makes 125.
  for (char letter = 'A'; letter <= 'L'; ++letter) path += "\\" + std::string(8, letter);
  path += "\\NNNNNN\\SONG.SY";
  ASSERT_EQ(path.size(), 125u);
  const Bytes dump = sysexDump(100);
  m.putFile(path, dump);
  m.setStandardOutput(Stream::File);
  m.setCommandTail(" " + path + "\r");
  ASSERT_EQ(m.commandTail().size(), 127u);
  // Removing three characters takes off ".SY", so the output name is one byte longer than the
  // input's, 126.
  const std::string outputName = path.substr(0, path.size() - 3) + ".exl";
  // Redirected output does not wrap: the name runs past column 80, so the
  // bare line end after it is preceded by the fit rule's own.
  EXPECT_EQ(run(m).output, kVersionLine + "\r\nNow Making \r\n" + outputName + "\r\n\r\nDone.\r\n")
      << m.transcript();
  EXPECT_EQ(m.fileContent(path.substr(0, path.size() - 3) + ".EXL"), exlFileFor(dump));
  EXPECT_TRUE(endedCleanly(m));
}

// 65536 is one more than the two length bytes of the header can express.
TEST(TooLarge, ADumpOver65535BytesIsRefusedAfterTheOutputIsOpened) {
  struct Case {
    std::optional<Bytes> existingOutput;
    const char* why;
  };
  // Together the two cases fix the order of steps: the output is opened or created before the size
  // is judged, but emptied only after it. Emptying sooner would destroy the old content for a
  // conversion that is then refused.
  const Case cases[] = {
      {std::nullopt, "a new output stays behind empty"},
      {Bytes{'o', 'l', 'd'}, "an existing output keeps its content"},
  };
  for (const Case& c : cases) {
    DosMachine m;
    const Bytes dump = sysexDump(65536);
    setUpSong(m, dump);
    m.putFile("C:\\DUMPS\\BIG.SYX", dump);
    if (c.existingOutput) m.putFile("C:\\DUMPS\\BIG.EXL", *c.existingOutput);
    m.setCommandTail(tail("big.syx"));
    // The refusal must leave both files as they stood after the open.
    const RunResult r = run(m);
    // The first refusal line continues "Now Making BIG.exl" directly.
    std::vector<std::string> rest(kSizeRefusal.begin() + 1, kSizeRefusal.end());
    EXPECT_EQ(r.output, lines({kVersionLine, "Now Making BIG.exl" + kSizeRefusal[0]}) + lines(rest))
        << c.why << "\n"
        << m.transcript();
    EXPECT_EQ(r.status, 1) << c.why;
    EXPECT_EQ(m.fileContent("C:\\DUMPS\\BIG.EXL"), c.existingOutput.value_or(Bytes{})) << c.why;
    EXPECT_EQ(m.fileContent("C:\\DUMPS\\BIG.SYX"), dump) << c.why;
    EXPECT_EQ(m.calls(Operation::Write), 0) << c.why << ": nothing written, nothing cut";
    EXPECT_TRUE(endedCleanly(m)) << c.why;
  }
}

// The name test refuses before anything is opened for writing; when it
// cannot tell (another program gave the name to the input after it), the
// open files themselves are compared before a byte is written.
TEST(OutputIsInput, TheInputIsRefusedAsTheOutputByNameOrByTheOpenFiles) {
  struct Case {
    std::string tail;
    std::string outputName;
    const char* why;
  };
  const Case cases[] = {
      {tail("song.exl"), "SONG.exl", "the EXL extension in another letter case"},
      {tail("c:\\dumps\\song.exl"), "C:\\DUMPS\\SONG.exl", "the same with a full path"},
      {tail("song.exlx"), "SONG.exl", "DOS cuts EXLX to EXL, so the input is SONG.EXL"},
  };
  // The second pass makes the name test fail, so the refusal has to come from the comparison of
  // the open files; the text, the status and the untouched input must be the same either way.
  for (const bool nameTestCannotTell : {false, true}) {
    for (const Case& c : cases) {
      // A full name is compared without a request of DOS: that test always
      // can tell. A relative one needs the current directory again, the
      // second time it is asked for (the input's open was the first).
      const bool relative = c.tail[2] != ':';
      if (nameTestCannotTell && !relative) continue;
      const std::string why = std::string(c.why) + (nameTestCannotTell ? ", the name test cannot tell" : "");
      DosMachine m;
      const Bytes dump = sysexDump(2500);
      setUpSong(m, {});
      m.putFile(kExlPath, dump);
      m.setCommandTail(c.tail);
      // The fault is tied to the second request for the current directory. Failing the first would
      // break the input's open instead.
      if (nameTestCannotTell) m.failCall(Operation::CurrentDirectory, 2, 0x0F);
      const RunResult r = run(m);
      EXPECT_EQ(r.output, redirected(wouldOverwrite(c.outputName))) << why << "\n" << m.transcript();
      EXPECT_EQ(r.status, 1) << why;
      EXPECT_EQ(m.fileContent(kExlPath), dump) << why;
      EXPECT_EQ(m.calls(Operation::Write), 0) << why << ": nothing written, nothing cut";
      if (nameTestCannotTell) {
        // Proves that the armed failure was really met; otherwise the pass would just repeat the
        // first one.
        EXPECT_EQ(m.fired().size(), 1u) << why;
        // The open files were compared: the output had been opened.
        ASSERT_EQ(m.opens().size(), 2u) << why << "\n" << m.transcript();
        // The input is opened first and the output second, for writing. That is harmless to the
        // input as long as nothing is emptied or written before the comparison.
        EXPECT_EQ(m.opens()[1].access, Access::WriteOnly) << why;
      } else {
        // The name test worked, so the refusal must come before an open for writing or a create.
        for (const auto& open : m.opens())
          EXPECT_EQ(open.access, Access::ReadOnly) << why << ": " << open.name;
        EXPECT_EQ(m.calls(Operation::Create), 0) << why;
      }
      EXPECT_TRUE(endedCleanly(m)) << why;
    }
  }
}

// The counterpart of the test above: an output that exists is replaced, even when it holds a valid
// small dump, as long as it is another file than the input.
TEST(OutputIsInput, AnotherFileOfTheOutputNameIsNoReasonToRefuse) {
  DosMachine m;
  const Bytes dump = sysexDump(1200);
  setUpSong(m, dump);
  m.putFile(kExlPath, {0xF0, 0xF7});
  const RunResult r = run(m);
  EXPECT_EQ(r.status, 0) << m.transcript();
  EXPECT_EQ(m.fileContent(kExlPath), exlFileFor(dump));
}

TEST(Redirection, OutputToADeviceIsLostAndTheScreenIsLeftAlone) {
  DosMachine m;
  const Bytes dump = sysexDump(2500);
  setUpSong(m, dump, Stream::Device);
  // The typed command is put on the screen first, so text that went there despite the redirection
  // would show as a changed or added row.
  m.setScreenRow(0, "C:\\DUMPS>harpfold song.syx >nul");
  m.setCursor(1, 0);
  const RunResult r = run(m);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(m.screenRows(), (std::vector<std::string>{"C:\\DUMPS>harpfold song.syx >nul", ""}));
  EXPECT_EQ(m.fileContent(kExlPath), exlFileFor(dump));
  EXPECT_TRUE(endedCleanly(m));
}

// The target takes 30 bytes, and what it received must be the first 30 of the full text. The lost
// rest must not turn the status into a failure or stop the copy.
TEST(Redirection, AFullRedirectionTargetLosesTextButNotTheConversion) {
  DosMachine m;
  const Bytes dump = sysexDump(2500);
  setUpSong(m, dump);
  m.setStandardOutputCapacity(30);
  const RunResult r = run(m);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, convertedOutput("SONG.exl", dump.size()).substr(0, 30));
  EXPECT_EQ(m.fileContent(kExlPath), exlFileFor(dump));
  EXPECT_TRUE(endedCleanly(m));
}

// If the column were taken from the screen, text starting at column 70 would soon reach the edge
// and gain line ends; the expected output has none of these.
TEST(Redirection, TheRedirectedColumnStartsAtOneWhereverTheCursorStands) {
  DosMachine m;
  setUpSong(m, sysexDump(300));
  m.setCursor(3, 70);
  // The empty tail chooses the usage text, the shortest way to see where the lines break.
  m.setCommandTail("\r");
  EXPECT_EQ(run(m).output, lines({kUsageLine}) + banner()) << m.transcript();
}

}  // namespace
}  // namespace harpfold::sim::test
