#include "runtime/fatal_error.h"

#include "runtime/console.h"
#include "runtime/program.h"

namespace harpfold {
namespace {

// " in ", "module ", the module's name (eight characters) and " at address ",
// run together as one text.
constexpr std::string_view kReportMiddle = " in module HARPFOLD at address ";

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

void raiseRunTimeError(Run& run, RunTimeError error, CallSite site) {
  run.pendingError = static_cast<std::uint8_t>(error);
  const AddressText address = addressOf(site);
  writeDirect(run, "\r\n");
  writeDirect(run, runTimeErrorText(error));
  writeDirect(run, kReportMiddle);
  writeDirect(run, {address.text, sizeof address.text});
  writeDirect(run, "\r\n");
  endProgram(run, ExitStatus::Fatal);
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
