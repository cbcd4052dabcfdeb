// The program on a terminal (a pseudo-terminal in raw mode, so the bytes
// compare exactly): the console cases every platform shares (the beep, the
// wrap at the terminal's width, the key prompt after a report), then what
// only a host terminal shows: a key typed before the prompt, and the keys
// the terminal would make signals.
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

// The cases every platform shares on a console: the exact bytes the
// terminal is sent, the status and the files afterwards.
class OnTheConsole : public testing::TestWithParam<expected::ScreenCase> {};

TEST_P(OnTheConsole, ExactBytesStatusAndFiles) {
  const expected::ScreenCase& c = GetParam();
  ASSERT_EQ(c.program, "harpfold") << "the host build has no other program";
  ScratchDir scratch;
  makeTree(scratch.path(), nodes(c.before));
  PtyRun run({.args = c.args,
              .directory = scratch.path(),
              .columns = static_cast<unsigned short>(c.columns),
              .inputFromDevNull = c.inputRedirected});
  if (c.keyAtPrompt) {
    ASSERT_TRUE(run.readUntilEndsWith(kPrompt, kLimit)) << testing::PrintToString(run.output());
    EXPECT_EQ(run.typeUntilExit("k", kLimit), c.status);
  } else {
    EXPECT_EQ(run.waitForExit(kLimit), c.status);
  }
  EXPECT_EQ(maskAddresses(run.output()), c.screen);
  EXPECT_EQ(snapshot(scratch.path()), describe(nodes(expected::filesAfter(c))));
}

std::vector<expected::ScreenCase> hostScreenCases() {
  std::vector<expected::ScreenCase> cases;
  for (const expected::ScreenCase& c : expected::sharedScreenCases()) {
    if ((c.platforms & expected::kHost) != 0) cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Harpfold, OnTheConsole, testing::ValuesIn(hostScreenCases()),
                         [](const testing::TestParamInfo<expected::ScreenCase>& param) {
                           return param.param.name;
                         });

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

}  // namespace
}  // namespace e2e
