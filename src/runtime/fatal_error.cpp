#include "runtime/fatal_error.h"

#include "runtime/console.h"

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

std::string_view runTimeErrorText(RunTimeError error) {
  switch (error) {
    case RunTimeError::DeviceFault: return "Device fault";
    case RunTimeError::DeviceIoError: return "Device I/O error";
    case RunTimeError::DiskFull: return "Disk full";
    case RunTimeError::BadFileName: return "Bad file name";
    case RunTimeError::TooManyFiles: return "Too many files";
    case RunTimeError::DeviceUnavailable: return "Device unavailable";
    case RunTimeError::PermissionDenied: return "Permission denied";
    case RunTimeError::DiskNotReady: return "Disk not ready";
    case RunTimeError::DiskMediaError: return "Disk-media error";
    case RunTimeError::AdvancedFeatureUnavailable: return "Advanced feature unavailable";
    case RunTimeError::PathFileAccessError: return "Path/File access error";
    case RunTimeError::PathNotFound: return "Path not found";
  }
  return "Path/File access error";
}

RunTimeError runTimeErrorFor(Fault fault) {
  switch (fault) {
    case Fault::PathNotFound: return RunTimeError::PathNotFound;
    case Fault::BadFileName: return RunTimeError::BadFileName;
    case Fault::NoSuchDrive:
    case Fault::UnknownUnit: return RunTimeError::DeviceUnavailable;
    case Fault::DirectoryFull: return RunTimeError::TooManyFiles;
    case Fault::DiskFull: return RunTimeError::DiskFull;
    case Fault::WriteProtected:
    case Fault::SharingViolation: return RunTimeError::PermissionDenied;
    case Fault::DriveNotReady: return RunTimeError::DiskNotReady;
    case Fault::UnknownMedia: return RunTimeError::DiskMediaError;
    case Fault::WriteFault: return RunTimeError::DeviceFault;
    case Fault::DriveFailure: return RunTimeError::DeviceIoError;
    case Fault::None:
    case Fault::NoSuchFile:
    case Fault::AccessDenied: break;
  }
  return RunTimeError::PathFileAccessError;
}

AddressText addressOf(CallSite site) {
  constexpr char kHex[] = "0123456789ABCDEF";
  const auto value = static_cast<std::uint32_t>(site);
  AddressText address{};
  for (int i = 0; i < 4; ++i) {
    address.text[i] = kHex[(value >> (28 - 4 * i)) & 0xF];
    address.text[5 + i] = kHex[(value >> (12 - 4 * i)) & 0xF];
  }
  address.text[4] = ':';
  return address;
}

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

void raiseRunTimeError(Run& run, RunTimeError error, CallSite site) {
  run.pendingError = static_cast<std::uint8_t>(error);
  const AddressText address = addressOf(site);
  writeDirect(run, "\r\n");
  writeDirect(run, runTimeErrorText(error));
  writeDirect(run, " in ");
  writeDirect(run, "module ");
  writeDirect(run, kModuleName);
  writeDirect(run, " at address ");
  writeDirect(run, {address.text, sizeof address.text});
  writeDirect(run, "\r\n");
  endProgram(run, ExitStatus::Fatal);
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

Fault decideDeviceFailure(void* context, const DeviceFailure& failure) {
  Run& run = *static_cast<Run*>(context);
  if (failure.problem == DriveProblem::WriteProtected) run.platform->resetDisks(run.platform->self);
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

}  // namespace harpfold
