#include "runtime/files.h"

#include "runtime/tunables.h"

namespace harpfold {
namespace {

void check(Run& run, Fault fault, CallSite site) {
  if (fault != Fault::None) raiseRunTimeError(run, runTimeErrorFor(fault), site);
}

}  // namespace

Fault openFile(Run& run, OpenFile& file, std::string_view name, Access access, CallSite site) {
  if (run.platform->dos != nullptr && !versionAtLeast(run.version, kAccessModesVersion)) {
    raiseRunTimeError(run, RunTimeError::AdvancedFeatureUnavailable, site);
  }
  const OpenResult result = run.platform->open(run.platform->self, name, access);
  if (result.fault == Fault::NoSuchFile) return Fault::NoSuchFile;
  check(run, result.fault, site);
  file = OpenFile{result.file, true};
  return Fault::None;
}

void createFile(Run& run, OpenFile& file, std::string_view name, CallSite site) {
  const OpenResult result = run.platform->create(run.platform->self, name);
  check(run, result.fault, site);
  file = OpenFile{result.file, true};
}

std::uint64_t fileSize(Run& run, const OpenFile& file, CallSite site) {
  const SizeResult result = run.platform->fileSize(run.platform->self, file.handle);
  check(run, result.fault, site);
  return result.size;
}

void readWhole(Run& run, const OpenFile& file, std::uint64_t offset, std::span<std::uint8_t> into,
               CallSite site) {
  const TransferResult result = run.platform->readAt(run.platform->self, file.handle, offset, into);
  check(run, result.fault, site);
  if (result.count != into.size()) raiseRunTimeError(run, RunTimeError::PathFileAccessError, site);
}

void emptyFile(Run& run, const OpenFile& file, CallSite site) {
  check(run, run.platform->emptyFile(run.platform->self, file.handle), site);
}

void closeFile(Run& run, OpenFile& file, CallSite site) {
  file.open = false;  // never closed twice, whatever the system answers
  check(run, run.platform->close(run.platform->self, file.handle), site);
}

}  // namespace harpfold
