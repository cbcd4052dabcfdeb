// The EXL writer without a buffer: for each data byte one positioned read
// of one byte and one write of one byte, a dot every thousand. Only the
// benchmark links it, as the yardstick the buffered writer is held to.
#include "exl/exl_header.h"
#include "exl/exl_writer.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/tunables.h"

namespace harpfold {
namespace {

void writeBytes(Run& run, std::span<const std::uint8_t> bytes) {
  const Platform& p = *run.platform;
  const TransferResult result = p.write(p.self, run.output.handle, bytes);
  if (result.fault == Fault::None && result.count == bytes.size()) return;
  const Fault fault = result.fault == Fault::None ? Fault::DiskFull : result.fault;
  raiseRunTimeError(run, runTimeErrorFor(fault), CallSite::CopyWrite);
}

}  // namespace

void writeExl(Run& run, std::uint16_t dataLength) {
  const auto header = exlHeaderBytes(makeExlHeader(dataLength));
  emptyFile(run, run.output, CallSite::OutputEmpty);
  writeBytes(run, header);

  std::uint32_t progress = 0;
  for (std::uint32_t position = 1; position <= dataLength; ++position) {
    if (++progress == kBytesPerDot) {
      printInline(run, ".");
      progress = 0;
    }
    std::uint8_t byte = 0;
    readWhole(run, run.input, position - 1, {&byte, 1}, CallSite::CopyRead);
    writeBytes(run, {&byte, 1});
  }
}

}  // namespace harpfold
