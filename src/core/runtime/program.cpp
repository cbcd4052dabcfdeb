#include "runtime/program.h"

#include "runtime/console.h"
#include "runtime/tunables.h"

namespace harpfold {

using namespace std::string_view_literals;

namespace {

void closeIfOpen(Run& run, OpenFile& file) {
  if (!file.open) return;
  file.open = false;
  // A failure while cleaning up never replaces what the run is ending with.
  (void)run.platform->close(run.platform->self, file.handle);
}

void pause() {
  volatile std::uint32_t sink = 0;
  for (std::uint32_t step = 0; step < kPauseSteps; ++step) sink = step;
  (void)sink;
}

void keyPrompt(Run& run) {
  writeDirect(run, "\r\nHit any key to return to system"sv);
  pause();
  run.platform->flushKeyboardAndReadKey(run.platform->self);
  writeDirect(run, "\r\n"sv);
}

// The core's answer to a critical error, in its decision order.
Fault decideDeviceFailure(void* context, const DeviceFailure& failure) {
  Run& run = *static_cast<Run*>(context);
  const Platform& p = *run.platform;
  if (failure.problem == DriveProblem::WriteProtected) p.dos->resetDisks(p.self);
  if (versionAtLeast(run.version, kAccessModesVersion) && failure.sharingOrLockViolation) {
    return Fault::SharingViolation;
  }
  switch (failure.problem) {
    case DriveProblem::WriteProtected: return Fault::WriteProtected;
    case DriveProblem::UnknownUnit: return Fault::UnknownUnit;
    case DriveProblem::WriteFault: return Fault::WriteFault;
    case DriveProblem::NotReady: return Fault::DriveNotReady;
    case DriveProblem::UnknownMedia: return Fault::UnknownMedia;
    case DriveProblem::Other: break;
  }
  return Fault::DriveFailure;
}

}  // namespace

void startRuntime(Run& run) {
  const Platform& p = *run.platform;
  const DosServices* dos = p.dos;
  if (dos == nullptr) return;
  run.version = dos->systemVersion(p.self);
  // Nothing else has been touched yet, so a refusal here has nothing to undo.
  if (run.version.major < 2) p.endProcess(p.self, ExitStatus::Refused);
  if (!versionAtLeast(run.version, kFirstRunnableVersion)) {
    writeDirect(run, "\r\nRequires DOS 2.10 or later\r\n"sv);
    p.endProcess(p.self, ExitStatus::Refused);
  }
  dos->setDeviceFailureHandler(p.self, DeviceFailureHandler{&decideDeviceFailure, &run});
}

void endProgram(Run& run, ExitStatus status) {
  const Platform& p = *run.platform;
  closeIfOpen(run, run.input);
  closeIfOpen(run, run.output);
  if (run.pendingError != 0) status = ExitStatus::Fatal;
  // A console of the program's own vanishes with it: every end waits there,
  // so that what was shown can be read.
  if (!run.console.outputRedirected && !run.console.inputRedirected &&
      (run.pendingError != 0 || (p.consoleIsOwn != nullptr && p.consoleIsOwn(p.self)))) {
    keyPrompt(run);
  }
  if (const DosServices* dos = p.dos) {
    dos->setBreakChecking(p.self, run.console.savedBreakChecking);
    dos->setDeviceFailureHandler(p.self, DeviceFailureHandler{nullptr, nullptr});
  }
  p.endProcess(p.self, status);
  for (;;) {
  }
}

}  // namespace harpfold
