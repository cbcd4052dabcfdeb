#include "sweep_checks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "driver/run_sequence.h"

namespace harpfold::sweep {

using namespace harpfold::expected;

namespace {

Bytes exlOf(const Bytes& input) { return exlFileFor(input); }
// The dump inside an EXL file; none in a file too short to hold one.
Bytes dumpIn(const Bytes& input) {
  return input.size() < 18 ? Bytes{} : Bytes(input.begin() + 18, input.end());
}

std::string makingLine(std::string_view outputName, std::size_t dots) {
  return redirected(making(outputName, dots));
}

using Fail = std::function<void(const std::string&)>;

// The output and the dots of a run reported after "Now Making ": those of a
// byte-at-a-time copy that failed where this one did.
void judgeCopy(const Path& path, const Outcome& o, const Hit& hit, const std::string& before,
               const Fail& fail) {
  const Program& program = *path.program;
  const std::string versionLine = program.versionLine + "\r\n";
  if (!before.starts_with(versionLine)) {
    fail("printed before the report: " + escaped(before));
    return;
  }
  const std::string rest = before.substr(versionLine.size());
  // The dots are what follows the output name, whose own dot is not one.
  const auto dotsAndName = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '.'));
  const std::size_t dots = dotsAndName > 0 ? dotsAndName - 1 : 0;
  const std::string making = makingLine(program.shownOutput, dots);
  const bool lineEnded = rest == making + "\r\n";
  if (rest != making && !lineEnded) {
    fail("printed before the report: " + escaped(before));
    return;
  }
  const Bytes whole = program.whole(*path.input);
  const std::size_t n = whole.size() - program.prefix;
  if (!o.output) {
    fail("no output file after the version line");
  } else if (hit.where == Hit::Where::Emptying) {
    if (o.output != path.output.value_or(Bytes{})) fail("the output changed although emptying it failed");
    if (dots != 0 || lineEnded) fail("dots or a line end before the output was emptied");
  } else {
    const std::size_t stored = o.output->size();
    const std::size_t data = stored >= program.prefix ? stored - program.prefix : 0;
    if (!isPrefixOf(*o.output, whole)) {
      fail("the output (" + std::to_string(stored) + " bytes) is not the start of the whole output");
    } else if (lineEnded) {
      if (stored != whole.size()) {
        fail("the progress line ended with only " + std::to_string(data) + " bytes stored");
      }
      if (dots != dotsBeforeByte(n)) fail(std::to_string(dots) + " dots after the whole copy");
      if (hit.where != Hit::Where::Close) fail("a failure after the copy that is no close");
    } else {
      if (data >= n) fail("every byte stored, yet the progress line was not ended");
      if (dots != dotsBeforeByte(data + 1)) {
        fail(std::to_string(dots) + " dots; a byte-wise copy failing at byte " + std::to_string(data + 1) +
             " prints " + std::to_string(dotsBeforeByte(data + 1)));
      }
    }
  }
}

}  // namespace

bool isPrefixOf(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

ExitStatus runProgram(const Program& program, const Platform& platform, std::size_t tailLength,
                      std::size_t buffer) {
  std::vector<char> names(namesCapacityFor(tailLength));
  std::vector<std::uint8_t> copy(buffer);
  const Workspace workspace{names, copy};
  return endRun(platform,
                program.exl2syx ? runExl2syx(platform, workspace) : runHarpfold(platform, workspace));
}

std::optional<Bytes> contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void put(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string leftBehind(const std::string& dir, std::initializer_list<std::string> kept) {
  std::string why;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (std::find(kept.begin(), kept.end(), entry.path().string()) == kept.end()) {
      why += "  left behind: " + entry.path().string() + "\n";
    }
  }
  return why;
}

const Program kHarpfold{false, "song.syx", "song.exl", kVersionLine, "SONG.exl", 18, 0, exlOf};
const Program kExl2syx{true, "song.exl", "song.syx", exl2syx::kVersionLine, "SONG.syx", 0, 18, dumpIn};

const std::vector<Path>& everyPath() {
  const std::vector<std::size_t> three = {19, 1000, 65553};
  auto cutShort = [](Bytes bytes) {
    bytes.pop_back();
    return bytes;
  };
  static const std::vector<Path> paths = {
      {"converted into a new output",
       "song.syx",
       sysexDump(2500),
       std::nullopt,
       std::nullopt,
       false,
       0,
       {19, 700, 1000, 4096, 65553}},
      {"converted over an existing output",
       "song.syx",
       sysexDump(2500),
       Bytes(3000, 0x55),
       std::nullopt,
       false,
       0,
       {19, 1000, 4096, 65553}},
      {"the largest dump", "song.syx", sysexDump(65535), std::nullopt, std::nullopt, false, 0, {4096, 65553}},
      {"converted on the screen", "song.syx", sysexDump(1200), std::nullopt, std::nullopt, true, 0, three},
      {"the disk fills during the copy", "song.syx", sysexDump(2500), std::nullopt, 1500, false, 2, three},
      // The key prompt after the report.
      {"the disk fills, on the screen", "song.syx", sysexDump(2500), std::nullopt, 1500, true, 2, three},
      {"usage", "  ", sysexDump(10), std::nullopt, std::nullopt, false, 1, three},
      {"not found", "gone.syx", sysexDump(10), std::nullopt, std::nullopt, false, 1, three},
      {"an empty input", "song.syx", Bytes{}, std::nullopt, std::nullopt, false, 1, three},
      {"not a SysEx dump", "song.syx", Bytes{0x41, 0x42, 0xF7}, std::nullopt, std::nullopt, false, 1, three},
      {"too large", "song.syx", sysexDump(65536), std::nullopt, std::nullopt, false, 1, three},
      {"the output is the input", "song.exl", sysexDump(2500), std::nullopt, std::nullopt, false, 1, three},

      // exl2syx's runs: song.exl back into song.syx.
      {"exl2syx: a dump back into a new output",
       "song.exl",
       exlFileFor(sysexDump(2500)),
       std::nullopt,
       std::nullopt,
       false,
       0,
       {19, 700, 1000, 4096, 65553},
       &kExl2syx},
      {"exl2syx: over an existing output",
       "song.exl",
       exlFileFor(sysexDump(2500)),
       Bytes(3000, 0x55),
       std::nullopt,
       false,
       0,
       {19, 1000, 65553},
       &kExl2syx},
      {"exl2syx: the largest dump",
       "song.exl",
       exlFileFor(sysexDump(65535)),
       std::nullopt,
       std::nullopt,
       false,
       0,
       {4096, 65553},
       &kExl2syx},
      {"exl2syx: on the screen", "song.exl", exlFileFor(sysexDump(1200)), std::nullopt, std::nullopt, true, 0,
       three, &kExl2syx},
      {"exl2syx: the disk fills", "song.exl", exlFileFor(sysexDump(2500)), std::nullopt, 1500, false, 2,
       three, &kExl2syx},
      {"exl2syx: usage", "  ", std::nullopt, std::nullopt, std::nullopt, false, 1, three, &kExl2syx},
      {"exl2syx: not found", "gone.exl", std::nullopt, std::nullopt, std::nullopt, false, 1, three,
       &kExl2syx},
      {"exl2syx: an empty input", "song.exl", Bytes{}, std::nullopt, std::nullopt, false, 1, three,
       &kExl2syx},
      {"exl2syx: not an EXL file", "song.exl", sysexDump(300), std::nullopt, std::nullopt, false, 1, three,
       &kExl2syx},
      {"exl2syx: a length the file does not hold", "song.exl", cutShort(exlFileFor(sysexDump(300))),
       std::nullopt, std::nullopt, false, 1, three, &kExl2syx},
      {"exl2syx: no SysEx dump inside", "song.exl", exlFileFor(Bytes{0xF0, 0x01, 0x02}), std::nullopt,
       std::nullopt, false, 1, three, &kExl2syx},
      {"exl2syx: the output is the input", "song.syx", exlFileFor(sysexDump(2500)), std::nullopt,
       std::nullopt, false, 1, three, &kExl2syx},
  };
  return paths;
}

const Path& pathNamed(std::string_view why) {
  for (const Path& path : everyPath()) {
    if (path.why == why) return path;
  }
  return everyPath().front();
}

bool outputIsInput(const Path& path) { return path.typed == path.program->outputName; }

std::string_view inputNameOf(const Path& path) {
  return outputIsInput(path) ? path.program->outputName : path.program->inputName;
}

std::string judgeBase(const Path& path, const Outcome& base) {
  std::string why;
  if (!base.unclean.empty()) why += "  the run did not end cleanly:\n" + base.unclean;
  if (base.status != path.status) why += "  status " + std::to_string(base.status) + "\n";
  if (path.status == 0 && base.output != path.program->whole(*path.input)) {
    why += "  the output is not the whole output\n";
  }
  return why;
}

std::string judge(const Path& path, const Outcome& base, const Outcome& o, const Hit& hit, Expect expect,
                  Fault decided) {
  std::string why;
  auto fail = [&](const std::string& what) { why += "  " + what + "\n"; };
  const bool sameFileNamed = outputIsInput(path);

  if (o.status < 0 || o.status > 2) fail("no exit status of the program's");
  if (!o.unclean.empty()) fail("the run did not end cleanly:\n" + o.unclean);
  if (o.input != path.input) fail("the input changed");

  const std::vector<Report> reports = reportsIn(o.console);
  bool reportedHere = false;  // the report is this fault's

  if (expect == Expect::ConsoleWriteLost || expect == Expect::Harmless || expect == Expect::NoKeyPrompt) {
    // Nothing the run depends on: the same end, the same files.
    if (o.status != base.status) {
      fail("status " + std::to_string(o.status) + ", without the fault " + std::to_string(base.status));
    }
    if (o.output != base.output) fail("the output differs from the run without the fault");
    if (expect == Expect::ConsoleWriteLost) {
      // The same bytes with one piece missing: the lost write's.
      std::size_t same = 0;
      while (same < o.console.size() && same < base.console.size() && o.console[same] == base.console[same]) {
        ++same;
      }
      std::size_t tail = 0;
      while (tail < o.console.size() - same && tail < base.console.size() &&
             o.console[o.console.size() - 1 - tail] == base.console[base.console.size() - 1 - tail]) {
        ++tail;
      }
      if (o.console.size() > base.console.size() || same + tail != o.console.size()) {
        fail("a lost console write changed more than its own bytes");
      }
    } else {
      std::string unprompted = base.console;
      const std::string prompt = "\r\n" + kKeyPrompt + "\r\n";
      if (expect == Expect::NoKeyPrompt && unprompted.ends_with(prompt)) {
        unprompted.resize(unprompted.size() - prompt.size());
      }
      if (o.console != base.console && o.console != unprompted) {
        fail("the console differs from the run without the fault");
      }
    }
  } else if (expect == Expect::CannotStart) {
    if (o.status != 2) fail("status " + std::to_string(o.status) + " from a start that cannot run safely");
    if (!o.console.empty()) fail("printed " + escaped(o.console) + " before the run could start");
    if (!sameFileNamed && o.output != path.output) fail("the output was touched before the run could start");
  } else if (base.status == 2 && (hit.afterReport || hit.where == Hit::Where::Close)) {
    // After the first error: in a run that fails on its own, every close
    // comes after the failure (the full output's, before the report; the
    // rest at the program end). The first error stands.
    if (o.status != base.status || o.console != base.console) {
      fail("a failure while cleaning up after the report changed the end");
    }
    if (o.output != base.output) fail("a failure while cleaning up changed the output");
  } else if (o.status == 0) {
    fail("a fault that mattered, yet exit status 0");
  } else if (hit.where == Hit::Where::Close && base.status == 1 && o.status == 1) {
    // The refusal's own program end closing what is open: ignored.
    if (o.console != base.console) fail("a failed close at the program end changed the refusal's texts");
  } else if (expect == Expect::NotFound) {
    if (o.status != 1) fail("an input the system cannot find is not the not-found refusal");
  } else if (o.status != 2 || reports.empty()) {
    fail("status " + std::to_string(o.status) + " with no report");
  } else {
    reportedHere = true;
    if (reportMarks(o.console) != 1) fail(std::to_string(reportMarks(o.console)) + " reports, not 1");
    if (reports.front().text != reportTextFor(decided)) {
      fail("the report says \"" + reports.front().text + "\", the first error was " + reportTextFor(decided));
    }
  }

  // The output: as it was, or exactly the bytes stored before the failure.
  const Program& program = *path.program;
  if (!sameFileNamed && path.input) {
    const Bytes whole = program.whole(*path.input);
    if (o.output != path.output && o.output != base.output) {
      if (!o.output || !isPrefixOf(*o.output, whole)) {
        fail("the output is neither as it was nor the start of the whole output");
      } else if (hit.where == Hit::Where::OutputWrite && o.output->size() != hit.offset) {
        fail("the output holds " + std::to_string(o.output->size()) + " bytes; " +
             std::to_string(hit.offset) + " were stored before the failed write");
      } else if (hit.where == Hit::Where::CopyRead &&
                 o.output->size() != program.prefix + hit.offset - program.dataAt) {
        fail("the read at input offset " + std::to_string(hit.offset) + " failed with " +
             std::to_string(o.output->size()) + " bytes stored; a byte-wise copy stores " +
             std::to_string(program.prefix + hit.offset - program.dataAt));
      }
    }
  }
  if (reportedHere && !sameFileNamed) {
    const std::string before = o.console.substr(0, reports.front().start);
    if (before.empty()) {
      // The failure came before the output was opened, or at its open.
      const bool createdEmpty = hit.outputCreated && !path.output && o.output == Bytes{};
      if (o.output != path.output && !createdEmpty) {
        fail("the output was touched before the version line was printed");
      }
    } else {
      judgeCopy(path, o, hit, before, fail);
    }
  }
  return why;
}

std::size_t sweepWays(const Path& path, std::size_t buffer, const Outcome& base, const std::vector<Way>& ways,
                      const std::function<void(const std::string&)>& mismatch) {
  std::size_t runs = 0;
  for (const Way& way : ways) {
    for (int n = 1;; ++n) {
      const Faulted f = way.run(n);
      ++runs;
      if (!f.reached) break;
      if (!f.fired) continue;
      const std::string why = judge(path, base, f.outcome, f.hit, f.expect, f.decided);
      if (!why.empty()) {
        mismatch(std::string(path.why) + ", copy buffer " + std::to_string(buffer) + ": " + way.label + " #" +
                 std::to_string(n) + " (to be reported as " + reportTextFor(f.decided) + ")\n" + why +
                 "printed: " + escaped(f.outcome.console) + "\nwithout the fault: status " +
                 std::to_string(base.status) + ", " + escaped(base.console) + "\n" + f.context);
      }
      if (!why.empty() || n > 400) break;  // the first mismatch says it; the rest repeat it
    }
  }
  return runs;
}

std::string judgeFilledDisk(const Path& path, std::uint64_t free, const Outcome& o) {
  const Program& program = *path.program;
  const Bytes whole = program.whole(*path.input);
  std::string why;
  auto fail = [&](const std::string& what) { why += "  " + what + "\n"; };
  if (!o.unclean.empty()) fail("the run did not end cleanly:\n" + o.unclean);
  if (o.input != path.input) fail("the input changed");
  const std::size_t data = whole.size() - program.prefix;
  if (free >= whole.size()) {
    if (o.status != 0) fail("status " + std::to_string(o.status) + " with room for the whole output");
    const std::string done = redirected(program.exl2syx ? exl2syx::converted(program.shownOutput, data)
                                                        : converted(program.shownOutput, data));
    if (o.console != done) fail("printed " + escaped(o.console));
    if (o.output != whole) fail("the output is not the whole output");
    return why;
  }
  const Bytes stored(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(free));
  const std::size_t fitted = free >= program.prefix ? free - program.prefix : 0;
  const std::string expected = program.versionLine + "\r\n" +
                               redirected(making(program.shownOutput, dotsBeforeByte(fitted + 1))) +
                               reportLine(reportTextFor(Fault::DiskFull), "XXXX:XXXX");
  if (o.status != 2) fail("status " + std::to_string(o.status));
  if (maskAddresses(o.console) != expected)
    fail("printed " + escaped(o.console) + ", not " + escaped(expected));
  if (o.output != stored) {
    fail("the output holds " +
         (o.output ? std::to_string(o.output->size()) + " bytes" : std::string("nothing")) + ", not the " +
         std::to_string(free) + " that fit");
  }
  return why;
}

}  // namespace harpfold::sweep
