// The fault sweep over the real Windows layer, as a Windows program of its
// own (Wine runs it on the host): every request of the layer's table that
// can fail, failing with every error code the layer tells apart (and a few
// it does not), a transfer also moving only half of what it was asked, on
// every path a run can take: fail the 1st, 2nd, 3rd ... request until the
// run makes no more of them. The files are real, in a scratch folder; the
// run is a call in this process. Exits 0 when every run passed.
//
// After each run, the checks every sweep makes (sweep_checks.h), with the
// faults that cannot matter on Windows: a short count, asked again for the
// rest; a lost console write; a name the layer cannot compare (the open
// files are compared instead); a console request, whose failure says "no
// console" or changes nothing shown; the output's open finding no file and
// creating it instead. And nothing left open, the console's modes put
// back, the system's boxes for a failing drive kept away.
//
// Below it, twins of the cases the Wine suite skips, and of a full disk.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "exl/exl_header.h"
#include "faulty_windows.h"
#include "sweep_checks.h"

namespace harpfold::windows::test {
namespace {

using namespace harpfold::expected;
using sweep::Bytes;
using sweep::contentOf;
using sweep::Path;
using sweep::put;

// ------------------------------------------------------------ the model

struct ErrorRow {
  DWORD code;
  const char* name;
  Fault fault;  // the fatal report's condition for it, as Win32 describes the error
};
// Every code the layer tells apart, and some it need not: a handle gone
// bad, a network share gone, a file that is there.
const ErrorRow kErrors[] = {
    {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND", Fault::NoSuchFile},
    {ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND", Fault::PathNotFound},
    {ERROR_TOO_MANY_OPEN_FILES, "ERROR_TOO_MANY_OPEN_FILES", Fault::AccessDenied},
    {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED", Fault::AccessDenied},
    {ERROR_INVALID_HANDLE, "ERROR_INVALID_HANDLE", Fault::AccessDenied},
    {ERROR_INVALID_NAME, "ERROR_INVALID_NAME", Fault::BadFileName},
    {ERROR_BAD_PATHNAME, "ERROR_BAD_PATHNAME", Fault::BadFileName},
    {ERROR_FILENAME_EXCED_RANGE, "ERROR_FILENAME_EXCED_RANGE", Fault::BadFileName},
    {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION", Fault::SharingViolation},
    {ERROR_LOCK_VIOLATION, "ERROR_LOCK_VIOLATION", Fault::SharingViolation},
    {ERROR_WRITE_PROTECT, "ERROR_WRITE_PROTECT", Fault::WriteProtected},
    {ERROR_DISK_FULL, "ERROR_DISK_FULL", Fault::DiskFull},
    {ERROR_HANDLE_DISK_FULL, "ERROR_HANDLE_DISK_FULL", Fault::DiskFull},
    {ERROR_NOT_READY, "ERROR_NOT_READY", Fault::DriveNotReady},
    {ERROR_CRC, "ERROR_CRC", Fault::DriveFailure},
    {ERROR_SEEK, "ERROR_SEEK", Fault::DriveFailure},
    {ERROR_SECTOR_NOT_FOUND, "ERROR_SECTOR_NOT_FOUND", Fault::DriveFailure},
    {ERROR_READ_FAULT, "ERROR_READ_FAULT", Fault::DriveFailure},
    {ERROR_GEN_FAILURE, "ERROR_GEN_FAILURE", Fault::DriveFailure},
    {ERROR_IO_DEVICE, "ERROR_IO_DEVICE", Fault::DriveFailure},
    {ERROR_WRITE_FAULT, "ERROR_WRITE_FAULT", Fault::WriteFault},
    {ERROR_BAD_UNIT, "ERROR_BAD_UNIT", Fault::UnknownUnit},
    {ERROR_NOT_DOS_DISK, "ERROR_NOT_DOS_DISK", Fault::UnknownMedia},
    {ERROR_UNRECOGNIZED_MEDIA, "ERROR_UNRECOGNIZED_MEDIA", Fault::UnknownMedia},
    {ERROR_NETNAME_DELETED, "ERROR_NETNAME_DELETED", Fault::AccessDenied},
    {ERROR_FILE_EXISTS, "ERROR_FILE_EXISTS", Fault::AccessDenied},
};
// What a console request that fails says: the handle is none, or the
// system has no memory left for it.
const ErrorRow kConsoleErrors[] = {
    {ERROR_INVALID_HANDLE, "ERROR_INVALID_HANDLE", Fault::AccessDenied},
    {ERROR_NOT_ENOUGH_MEMORY, "ERROR_NOT_ENOUGH_MEMORY", Fault::AccessDenied},
};

// The requests, with the errors each can give and whether it can move
// fewer bytes than asked. GetDriveTypeW, GetFullPathNameW and the break
// handler's SetEvent are not reached by these paths (no drive letter, no
// break); SetErrorMode cannot fail.
struct CallErrors {
  Call call;
  bool console;  // the console's errors, else the files'
  bool shortCount = false;
};
const CallErrors kCallErrors[] = {
    {Call::GetCurrentDirectoryW, false},
    {Call::CreateFileW, false},
    {Call::GetFileType, false},
    {Call::GetFileSizeEx, false},
    {Call::ReadFile, false, true},
    {Call::WriteFile, false, true},
    {Call::SetFilePointerEx, false},
    {Call::SetEndOfFile, false},
    {Call::GetFileInformationByHandle, false},
    {Call::CloseHandle, false},
    {Call::GetStdHandle, true},
    {Call::GetConsoleMode, true},
    {Call::SetConsoleMode, true},
    {Call::WriteConsoleW, true, true},
    {Call::GetConsoleScreenBufferInfo, true},
    {Call::GetConsoleProcessList, true},
    {Call::FlushConsoleInputBuffer, true},
    {Call::ReadConsoleInputW, true},
    {Call::WaitForMultipleObjects, true},
    {Call::CreateEventW, true},
    {Call::Beep, true},
    {Call::SetConsoleCtrlHandler, true},
};

// What the model says a failed request must do to the run, and the fault
// a report must name.
sweep::Expect expectFor(const Path& path, const FiredCall& f, const Failure& failure, Fault decided,
                        Fault& reported) {
  using sweep::Expect;
  reported = decided;
  const bool file = f.role == Role::Input || f.role == Role::Output;
  switch (f.call) {
    case Call::WriteFile:
    case Call::ReadFile:
      if (f.role == Role::StandardOutput)
        return failure.shortCount ? Expect::Harmless : Expect::ConsoleWriteLost;
      return failure.shortCount ? Expect::Harmless : Expect::Report;
    case Call::WriteConsoleW: return Expect::ConsoleWriteLost;
    case Call::GetStdHandle:
    case Call::GetFileType:
      if (f.role == Role::StandardInput) return Expect::NoKeyPrompt;
      if (f.role == Role::StandardOutput) return Expect::ConsoleWriteLost;
      return Expect::Report;
    case Call::GetConsoleMode:
    case Call::GetConsoleScreenBufferInfo:
    case Call::GetConsoleProcessList: return Expect::NoKeyPrompt;
    case Call::SetConsoleMode:
    case Call::FlushConsoleInputBuffer:
    case Call::ReadConsoleInputW:
    case Call::WaitForMultipleObjects:
    case Call::CreateEventW:
    case Call::Beep:
    case Call::SetConsoleCtrlHandler:
    case Call::GetFileInformationByHandle:
      return Expect::Harmless;  // the open files are compared instead
    // Every path names its input relative to the current directory, so the
    // second request for it is the name test's, which cannot tell. One that
    // fails misses a directory of the name's path, never the file.
    case Call::GetCurrentDirectoryW:
      if (failure.error == ERROR_FILE_NOT_FOUND) reported = Fault::PathNotFound;
      return f.n == 2 ? Expect::Harmless : Expect::Report;
    case Call::CreateFileW:
      if (f.role == Role::Identity) return Expect::Harmless;
      if (f.creates) {
        // A create that finds no file to make misses a directory; one that
        // finds the file there meets another program's.
        if (failure.error == ERROR_FILE_NOT_FOUND) reported = Fault::PathNotFound;
        if (failure.error == ERROR_FILE_EXISTS) reported = Fault::SharingViolation;
        return Expect::Report;
      }
      if (failure.error != ERROR_FILE_NOT_FOUND) return Expect::Report;
      if (f.role == Role::Input) return Expect::NotFound;
      // The output's open finds no file: it is created, unless one is
      // there, which another program must have made since.
      if (!path.output) return Expect::Harmless;
      reported = Fault::SharingViolation;
      return Expect::Report;
    case Call::CloseHandle: return file ? Expect::Report : Expect::Harmless;
    default: return Expect::Report;
  }
}

sweep::Hit hitOf(const FiredCall& f) {
  using sweep::Act;
  const Act act = f.call == Call::CloseHandle                                        ? Act::Close
                  : f.call == Call::SetFilePointerEx || f.call == Call::SetEndOfFile ? Act::Empty
                  : f.call == Call::WriteFile                                        ? Act::Write
                  : f.call == Call::ReadFile                                         ? Act::Read
                                                                                     : Act::Other;
  return Plan::hitOf(f, act);
}

// ------------------------------------------------------------ the runs

// A new folder of this process's own: Wine gives a process the number of
// one that ran before, so the first name free is taken.
std::string scratchFolder() {
  char temp[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof temp, temp);
  for (int tries = 0; tries < 1000; ++tries) {
    const std::string folder = std::string(temp, n) + "harpfold-sweep-" +
                               std::to_string(GetCurrentProcessId()) + "-" + std::to_string(tries);
    if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
  }
  return {};
}

const std::string& scratch() {
  static const std::string folder = scratchFolder();
  return folder;
}

struct SweptRun {
  sweep::Outcome seen;
  std::optional<FiredCall> fired;
  bool reached;
};

// One run of `path` in the scratch folder, made the current directory for
// the run: its files put there first, read back after.
SweptRun runPath(const Path& path, std::size_t buffer,
                 const std::optional<std::pair<Call, int>>& failing = {}, Failure failure = {}) {
  const std::string input = scratch() + "\\" + std::string(sweep::inputNameOf(path));
  const std::string output = scratch() + "\\" + std::string(path.program->outputName);
  for (std::string_view name : {sweep::kHarpfold.inputName, sweep::kHarpfold.outputName}) {
    DeleteFileA((scratch() + "\\" + std::string(name)).c_str());
  }
  if (path.input) put(input, *path.input);
  if (path.output) put(output, *path.output);

  FaultyWindows system;
  if (path.freeBytes) system.setFreeBytes(*path.freeBytes);
  system.setConsole(path.onScreen);
  if (failing) system.failCall(failing->first, failing->second, failure);
  char before[MAX_PATH + 1];
  GetCurrentDirectoryA(sizeof before, before);
  SetCurrentDirectoryA(scratch().c_str());
  const int status = runOn(system, path.typed, buffer, *path.program);
  SetCurrentDirectoryA(before);

  const std::string unclean = system.unclean() + sweep::leftBehind(scratch(), {input, output});
  return {{status, system.console(), contentOf(input), contentOf(output), unclean},
          system.fired(),
          system.reached()};
}

// Every way each request can fail, and the run of `path` with the `n`th
// such request failing so.
std::vector<sweep::Way> everyWay(const Path& path, std::size_t buffer) {
  std::vector<sweep::Way> ways;
  for (const CallErrors& row : kCallErrors) {
    std::vector<std::pair<Failure, const ErrorRow*>> failures;
    for (const ErrorRow& error :
         row.console ? std::span<const ErrorRow>(kConsoleErrors) : std::span<const ErrorRow>(kErrors)) {
      failures.push_back({{error.code, false}, &error});
    }
    if (row.shortCount) failures.push_back({{ERROR_SUCCESS, true}, nullptr});
    // Named one by one: clang 14 cannot capture a structured binding.
    for (const auto& entry : failures) {
      const auto failure = entry.first;
      const ErrorRow* const error = entry.second;
      const Call call = row.call;
      const std::string label = (error != nullptr ? std::string(error->name) : std::string("a short count")) +
                                " at " + std::string(callName(call));
      ways.push_back({label, [=, &path](int n) {
                        const SweptRun o = runPath(path, buffer, std::pair{call, n}, failure);
                        sweep::Faulted f{o.reached, o.fired.has_value(), o.seen, {}, {}, Fault::None, {}};
                        if (o.fired) {
                          f.expect = expectFor(path, *o.fired, failure,
                                               error != nullptr ? error->fault : Fault::None, f.decided);
                          f.hit = hitOf(*o.fired);
                        }
                        return f;
                      }});
    }
  }
  return ways;
}

// ------------------------------------------------------------ the checks

int failures = 0;

void mismatch(const std::string& what) {
  if (++failures <= 20) std::printf("FAIL %s\n", what.c_str());
}

void expectEmpty(const std::string& what, const std::string& why) {
  if (!why.empty()) mismatch(what + "\n" + why);
}

// The paths `shard` of `shards` runs: every `shards`th, so that the shards
// run side by side.
void sweepPaths(std::size_t shard, std::size_t shards) {
  std::size_t runs = 0;
  std::size_t ways = 0;
  const std::vector<Path>& paths = sweep::everyPath();
  for (std::size_t i = shard; i < paths.size(); i += shards) {
    const Path& path = paths[i];
    // The program's own buffer, which moves a file in one request, and
    // 1000 bytes where the path copies in pieces; a byte at a time, the
    // DOS sweep's, would take Wine too long.
    std::vector<std::size_t> buffers = {path.buffers.back()};
    if (std::find(path.buffers.begin(), path.buffers.end(), 1000) != path.buffers.end())
      buffers.push_back(1000);
    for (std::size_t buffer : buffers) {
      const SweptRun base = runPath(path, buffer);
      const std::string wrong = sweep::judgeBase(path, base.seen);
      if (!wrong.empty()) {
        mismatch(std::string(path.why) + ": without a fault\n" + wrong + escaped(base.seen.console));
        continue;
      }
      const std::vector<sweep::Way> every = everyWay(path, buffer);
      ways = every.size();
      const std::size_t made = 1 + sweep::sweepWays(path, buffer, base.seen, every, mismatch);
      runs += made;
      std::printf("%s, copy buffer %zu: %zu runs\n", path.why, buffer, made);
      std::fflush(stdout);
    }
  }
  std::printf("the sweep made %zu runs: %zu requests, %zu ways a request fails\n", runs,
              std::size(kCallErrors), ways);
}

Path pathFor(const char* why, const Bytes& input, std::optional<Bytes> output = std::nullopt) {
  return {why, "song.syx", input, std::move(output), std::nullopt, false, 0, {}};
}

// A full disk, which Wine shows only on a small tmpfs: at every byte of the
// output in turn, WriteFile storing what fits and then failing with
// ERROR_DISK_FULL.
void theDiskFillingAtEveryByte() {
  Path filled = pathFor("the disk fills", sysexDump(2500));
  const std::size_t whole = exlFileFor(*filled.input).size();
  for (std::size_t buffer : {std::size_t{19}, kWholeExlSize}) {
    for (std::size_t free = 0; free <= whole; ++free) {
      filled.freeBytes = free;
      const std::string why = sweep::judgeFilledDisk(filled, free, runPath(filled, buffer).seen);
      expectEmpty("copy buffer " + std::to_string(buffer) + ", " + std::to_string(free) + " bytes free", why);
      if (!why.empty()) break;
    }
  }
}

// Wine cannot show a read-only output as root: the output's open refused
// with ERROR_ACCESS_DENIED, as Windows refuses it; and a write-protected
// disk refusing the create. The files stay as they were.
void theOutputsOpenRefused() {
  struct Case {
    const char* why;
    std::optional<Bytes> output;
    int request;  // the CreateFileW to fail: the input's, the name test's, the output's open, its create
    DWORD error;
    Fault reported;
  };
  const Case cases[] = {
      {"a read-only output", Bytes{'o', 'l', 'd'}, 3, ERROR_ACCESS_DENIED, Fault::AccessDenied},
      {"a write-protected disk", std::nullopt, 4, ERROR_WRITE_PROTECT, Fault::WriteProtected},
  };
  for (const Case& c : cases) {
    const Path path = pathFor(c.why, sysexDump(6), c.output);
    const SweptRun r =
        runPath(path, kWholeExlSize, std::pair{Call::CreateFileW, c.request}, {c.error, false});
    std::string why;
    if (!r.fired || r.fired->role != Role::Output) why += "  the request failed is not the output's\n";
    if (r.seen.status != 2) why += "  status " + std::to_string(r.seen.status) + "\n";
    if (maskAddresses(r.seen.console) != reportLine(reportTextFor(c.reported), "XXXX:XXXX")) {
      why += "  printed " + escaped(r.seen.console) + "\n";
    }
    if (r.seen.input != path.input || r.seen.output != c.output) why += "  a file changed\n";
    why += r.seen.unclean;
    expectEmpty(c.why, why);
  }
}

}  // namespace
}  // namespace harpfold::windows::test

// harpfold_fault_sweep SHARD SHARDS: the paths of that shard; shard 0 also
// runs the twins. Without arguments, everything.
int main(int argc, char** argv) {
  using namespace harpfold::windows::test;
  const std::size_t shard = argc == 3 ? std::strtoul(argv[1], nullptr, 10) : 0;
  const std::size_t shards = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 1;
  if (scratch().empty() || shards == 0 || shard >= shards) return 2;
  sweepPaths(shard, shards);
  if (shard == 0) {
    theDiskFillingAtEveryByte();
    theOutputsOpenRefused();
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch(), ignored);
  std::printf("%d mismatches\n", failures);
  return failures == 0 ? 0 : 1;
}
