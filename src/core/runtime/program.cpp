#include "runtime/program.h"

#include "runtime/console.h"
#include "runtime/fatal_error.h"

namespace harpfold {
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
  writeDirect(run, "\r\nHit any key to return to system");
  pause();
  run.platform->flushKeyboardAndReadKey(run.platform->self);
  writeDirect(run, "\r\n");
}

}  // namespace

void startRuntime(Run& run) {
  const Platform& p = *run.platform;
  run.version = p.systemVersion(p.self);
  // Nothing else has been touched yet, so a refusal here has nothing to undo.
  if (run.version.major < 2) p.endProcess(p.self, static_cast<std::uint8_t>(ExitStatus::Refused));
  if (!versionAtLeast(run.version, kFirstRunnableVersion)) {
    writeDirect(run, "\r\nRequires DOS 2.10 or later\r\n");
    p.endProcess(p.self, static_cast<std::uint8_t>(ExitStatus::Refused));
  }
  p.setDeviceFailureHandler(p.self, DeviceFailureHandler{&decideDeviceFailure, &run});
}

void endProgram(Run& run, ExitStatus status) {
  const Platform& p = *run.platform;
  closeIfOpen(run, run.input);
  closeIfOpen(run, run.output);
  if (run.pendingError != 0) status = ExitStatus::Fatal;
  // A console of the program's own vanishes with it: every end waits there,
  // so that what was shown can be read.
  if (!run.console.outputRedirected && !run.console.inputRedirected &&
      (run.pendingError != 0 || p.consoleIsOwn(p.self))) {
    keyPrompt(run);
  }
  p.setBreakChecking(p.self, run.console.savedBreakChecking);
  p.setDeviceFailureHandler(p.self, DeviceFailureHandler{nullptr, nullptr});
  p.endProcess(p.self, static_cast<std::uint8_t>(status));
  for (;;) {
  }
}

}  // namespace harpfold
