// What the tests on the simulated machine share: the program's texts, dumps
// and the EXL files they give, a standard machine, and checks of a run's end.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos_machine.h"
#include "expected.h"

namespace harpfold::sim::test {

// The program's texts and outcomes, with the build's settings in them, the
// fit rule, the report's form, dumps and the EXL files they give.
using namespace expected;

// Each text followed by CR LF.
std::string lines(std::initializer_list<std::string_view> texts);
std::string lines(const std::vector<std::string>& texts);
std::string banner();  // the three banner lines, each ended

// A machine as a user has it: C:\DUMPS the current directory with
// C:\DUMPS\SONG.SYX holding `dump`, standard output redirected to a file.
void setUpSong(DosMachine& machine, const Bytes& dump, Stream output = Stream::File);
inline constexpr std::string_view kSongPath = "C:\\DUMPS\\SONG.SYX";
inline constexpr std::string_view kExlPath = "C:\\DUMPS\\SONG.EXL";

// A command tail as COMMAND.COM leaves it: a blank, the text, CR.
std::string tail(std::string_view text);

// The report that ends a run's output, split off what came before it.
struct EndingReport {
  std::string before;   // the output up to the report's first line end
  std::string text;     // the error's text
  std::string address;  // SSSS:OOOO, upper-case hex
};
// Nothing when `output` does not end with a well-formed report.
std::optional<EndingReport> splitReport(const std::string& output);

// "Now Making <name>" followed by `dots` progress dots, redirected, with the
// line ends the fit rule puts between items on a line of `width` columns.
std::string makingLine(std::string_view outputName, std::size_t dots, std::size_t width = 80);

// The end every run must have: nothing left open, Ctrl-Break checking put
// back to what it was at start (on, as setUpSong leaves it), the handler
// removed, nothing recorded as a problem.
testing::AssertionResult endedCleanly(const DosMachine& machine);

// Index of the first event that starts with `prefix`, or -1.
long firstEvent(const DosMachine& machine, std::string_view prefix, std::size_t from = 0);

// Bytes as a string, for comparing with what the console received.
std::string asText(const Bytes& bytes);

}  // namespace harpfold::sim::test
