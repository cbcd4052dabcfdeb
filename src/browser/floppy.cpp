// The module's second service: a floppy image of a batch of files. The
// script makes room for the files' names and bytes, writes them in, tells
// where each file lies, and asks for the image; it reads the outcome
// through the accessors below.
#include <cstddef>
#include <cstdint>
#include <span>

#include "browser/module_memory.h"
#include "disk/floppy_image.h"

using harpfold::web::addressOf;

namespace {

// The regions of an image request, in the order they are laid out.
enum Region : std::size_t { kPayload, kFiles, kNames, kImage, kRegionCount };

struct Image {
  std::uint8_t* at[kRegionCount];
  std::size_t fileCount;
};

constinit Image request{};
constinit harpfold::FloppyResult floppy{};

constexpr std::size_t kLargestImage = harpfold::imageBytesOf(harpfold::kFloppy1440);

harpfold::FloppyFile* files() { return reinterpret_cast<harpfold::FloppyFile*>(request.at[kFiles]); }
harpfold::ShortName* names() { return reinterpret_cast<harpfold::ShortName*>(request.at[kNames]); }

}  // namespace

// Makes room for `fileCount` files whose names and bytes come to
// `payloadBytes`, and returns where the script writes those; 0 when the
// memory cannot grow that far.
extern "C" __attribute__((export_name("floppyReserve"))) std::uint32_t floppyReserve(
    std::size_t fileCount, std::size_t payloadBytes) {
  if (fileCount > SIZE_MAX / 64) return 0;
  const std::size_t sizes[kRegionCount] = {payloadBytes, fileCount * sizeof(harpfold::FloppyFile),
                                           fileCount * sizeof(harpfold::ShortName), kLargestImage};
  request = Image{{}, fileCount};
  if (!harpfold::web::layOut(sizes, request.at)) return 0;
  return addressOf(request.at[kPayload]);
}

// Where file `index` lies in what the script wrote: its name and its bytes.
extern "C" __attribute__((export_name("floppyFile"))) void floppyFile(std::size_t index, const char* name,
                                                                      std::size_t nameLength,
                                                                      const std::uint8_t* bytes,
                                                                      std::size_t length) {
  if (index < request.fileCount) files()[index] = harpfold::FloppyFile{{name, nameLength}, {bytes, length}};
}

// Writes the image of the files: format 0 is 1.44 MB, 1 is 720 KB; every
// entry gets the date given. Returns the outcome, 0 when written.
extern "C" __attribute__((export_name("floppyWrite"))) std::uint32_t floppyWrite(
    std::uint32_t format, std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
    std::uint32_t minute, std::uint32_t second) {
  // A field too large for its place is out of range, not cut to fit.
  const auto clamp8 = [](std::uint32_t v) { return static_cast<std::uint8_t>(v > 0xFF ? 0xFF : v); };
  const harpfold::FloppyDate date{static_cast<std::uint16_t>(year > 0xFFFF ? 0xFFFF : year),
                                  clamp8(month),
                                  clamp8(day),
                                  clamp8(hour),
                                  clamp8(minute),
                                  clamp8(second)};
  const harpfold::FloppyFormat chosen =
      format == 1 ? harpfold::FloppyFormat::Floppy720 : harpfold::FloppyFormat::Floppy1440;
  floppy = harpfold::writeFloppyImage(chosen, {files(), request.fileCount}, date,
                                      {request.at[kImage], kLargestImage}, {names(), request.fileCount});
  return static_cast<std::uint32_t>(floppy.outcome);
}

// The image written.
extern "C" __attribute__((export_name("imageAt"))) std::uint32_t imageAt() {
  return addressOf(request.at[kImage]);
}

extern "C" __attribute__((export_name("imageLength"))) std::uint32_t imageLength() {
  return static_cast<std::uint32_t>(floppy.imageBytes);
}

// The 8.3 name file `index` got on the disk.
extern "C" __attribute__((export_name("shortNameAt"))) std::uint32_t shortNameAt(std::size_t index) {
  return addressOf(harpfold::shortNameText(names()[index]).data());
}

extern "C" __attribute__((export_name("shortNameLength"))) std::uint32_t shortNameLength(std::size_t index) {
  return static_cast<std::uint32_t>(harpfold::shortNameText(names()[index]).size());
}

// Why the image was refused.
extern "C" __attribute__((export_name("refusalAt"))) std::uint32_t refusalAt() {
  return addressOf(harpfold::refusalText(floppy).data());
}

extern "C" __attribute__((export_name("refusalLength"))) std::uint32_t refusalLength() {
  return static_cast<std::uint32_t>(harpfold::refusalText(floppy).size());
}
