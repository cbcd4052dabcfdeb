// The program on a terminal (a pseudo-terminal in raw mode, so the bytes
// compare exactly): the beep, the wrap at the terminal's width, the key
// prompt after a report.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;

// Only to stop a hang; the runs take milliseconds unless the machine is loaded.
constexpr milliseconds kLimit{20000};
const std::string kPrompt = "\r\n" + expected::kKeyPrompt;

TEST(Terminal, BeepsAndWrapsTheBannerOnNotFound) {
  ScratchDir scratch;
  PtyRun run({.args = {"song.syx"}, .directory = scratch.path(), .columns = 60});
  ASSERT_EQ(run.waitForExit(kLimit), 1);
  // Banner line 1 is longer than 60 columns: it goes on in column 1.
  EXPECT_EQ(run.output(), expected::onScreen(expected::notFound(), 60));
}

TEST(Terminal, ATextThatDoesNotFitStartsTheNextLine) {
  ScratchDir scratch;
  makeTree(scratch.path(), {file("abc.syx", "junk")});
  PtyRun run({.args = {"abc.syx"}, .directory = scratch.path(), .columns = 40});
  ASSERT_EQ(run.waitForExit(kLimit), 1);
  EXPECT_EQ(run.output(), expected::kNotSysExStart + "ABC.SYX\r\n" + expected::kNotSysExEnd + "\r\n" +
                              expected::kCannotMake + "\r\n");
}

TEST(Terminal, ALongNameWrapsAtTheWidth) {
  ScratchDir scratch;
  makeTree(scratch.path(), {file("the_name_of_this_dump_is_longer_than_the_line.syx", "junk")});
  PtyRun run({.args = {"the_name_of_this_dump_is_longer_than_the_line.syx"},
              .directory = scratch.path(),
              .columns = 40});
  ASSERT_EQ(run.waitForExit(kLimit), 1);
  EXPECT_EQ(run.output(), expected::kNotSysExStart +
                              "\r\n"
                              "THE_NAME_OF_THIS_DUMP_IS_LONGER_THAN_THE\r\n"
                              "_LINE.SYX\r\n" +
                              expected::kNotSysExEnd + "\r\n" + expected::kCannotMake + "\r\n");
}

TEST(Terminal, DotsFillARowWithoutAnEmptyRow) {
  ScratchDir scratch;
  const std::string data = dump(65535);
  makeTree(scratch.path(), {file("song.syx", data)});
  PtyRun run({.args = {"song.syx"}, .directory = scratch.path(), .columns = 40});
  ASSERT_EQ(run.waitForExit(kLimit), 0);
  // 21 dots end the first row at column 40, 40 fill the next, 4 remain.
  EXPECT_EQ(run.output(), expected::onScreen(expected::Printout{}.line(expected::kVersionLine), 40) +
                              expected::kNowMaking + "SONG.exl" + std::string(21, '.') + "\r\n" +
                              std::string(40, '.') + "\r\n....\r\n" + expected::kDone + "\r\n");
  EXPECT_EQ(readFile(scratch / "song.exl"), exl(data));
}

// The key prompt waits for a key typed after it: one typed before the
// program started is discarded.
TEST(Terminal, KeyPromptWaitsForAKeyTypedAfterIt) {
  ScratchDir scratch;
  PtyRun run({.args = {"nodir/song.syx"}, .directory = scratch.path(), .typedBeforeStart = "x"});
  ASSERT_TRUE(run.readUntilEndsWith(kPrompt, kLimit)) << testing::PrintToString(run.output());
  EXPECT_EQ(maskAddresses(run.output()), report(Fault::PathNotFound) + kPrompt);

  std::this_thread::sleep_for(milliseconds{300});
  EXPECT_FALSE(run.hasExited()) << "the key typed before the prompt ended the wait";

  ASSERT_EQ(run.typeUntilExit("k", kLimit), 2);
  EXPECT_EQ(maskAddresses(run.output()), report(Fault::PathNotFound) + kPrompt + "\r\n");
}

// Ctrl-C and Ctrl-\ end the wait like any key, though the terminal would
// make them signals, which the program holds for its whole run.
TEST(Terminal, BreakKeysCountAsTheKey) {
  for (const std::string key : {"\x03", "\x1c"}) {
    SCOPED_TRACE(testing::PrintToString(key));
    ScratchDir scratch;
    PtyRun run({.args = {"nodir/song.syx"}, .directory = scratch.path(), .signalKeys = true});
    ASSERT_TRUE(run.readUntilEndsWith(kPrompt, kLimit)) << testing::PrintToString(run.output());
    std::this_thread::sleep_for(milliseconds{300});  // past the pause, into the wait
    run.type(key);
    ASSERT_EQ(run.waitForExit(kLimit), 2);
    EXPECT_EQ(maskAddresses(run.output()), report(Fault::PathNotFound) + kPrompt + "\r\n");
  }
}

// Only standard input redirected: the report is on the screen, no prompt.
TEST(Terminal, NoPromptWhenInputIsRedirected) {
  ScratchDir scratch;
  PtyRun run({.args = {"nodir/song.syx"}, .directory = scratch.path(), .inputFromDevNull = true});
  ASSERT_EQ(run.waitForExit(kLimit), 2);
  EXPECT_EQ(maskAddresses(run.output()), report(Fault::PathNotFound));
}

}  // namespace
}  // namespace e2e
