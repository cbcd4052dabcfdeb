// The module's second service: a floppy image of a batch of files. The
// script reserves room for the files, writes them in, and asks for the
// image; the instance serves that one image.
#include <cstddef>
#include <cstdint>
#include <span>

#include "browser/module_memory.h"
#include "disk/floppy_image.h"

using harpfold::web::addressOf;
using harpfold::web::arenaBytes;
using harpfold::web::takeArena;

namespace {

// One file as the script writes it: addresses and lengths in the memory.
struct FileRecord {
  std::uint32_t name;
  std::uint32_t nameLength;
  std::uint32_t bytes;
  std::uint32_t length;
};

// What the script reads back.
struct ImageResult {
  std::uint32_t outcome;  // FloppyOutcome: 0 written
  std::uint32_t image;
  std::uint32_t imageLength;
  std::uint32_t names;  // fileCount names of kShortNameChars bytes, padded with NULs
  std::uint32_t refusal;
  std::uint32_t refusalLength;
};

struct Request {
  FileRecord* records;
  std::size_t fileCount;
};

constinit Request request{};
constinit harpfold::FloppyResult floppy{};
constinit ImageResult result{};

constexpr std::size_t kLargestImage = harpfold::imageBytesOf(harpfold::kFloppy1440);

}  // namespace

// Makes room for `fileCount` records and `payloadBytes` of names and file
// bytes after them, and returns where the records go (the payload follows
// at once); 0 when the memory cannot grow that far.
extern "C" __attribute__((export_name("floppyReserve"))) FileRecord* floppyReserve(std::size_t fileCount,
                                                                                   std::size_t payloadBytes) {
  if (fileCount > SIZE_MAX / 64 || payloadBytes > SIZE_MAX / 2) return nullptr;
  const std::size_t wanted = arenaBytes(fileCount * sizeof(FileRecord) + payloadBytes) +
                             arenaBytes(fileCount * sizeof(harpfold::FloppyFile)) +
                             arenaBytes(fileCount * sizeof(harpfold::ShortName)) + arenaBytes(kLargestImage);
  if (!harpfold::web::startArena(wanted)) return nullptr;
  request = Request{reinterpret_cast<FileRecord*>(takeArena(fileCount * sizeof(FileRecord) + payloadBytes)),
                    fileCount};
  return request.records;
}

// Writes the image of the files `floppyReserve` made room for: format 0 is
// 1.44 MB, 1 is 720 KB; every entry gets the date given.
extern "C" __attribute__((export_name("floppyWrite"))) const ImageResult* floppyWrite(
    std::uint32_t format, std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
    std::uint32_t minute, std::uint32_t second) {
  auto* files =
      reinterpret_cast<harpfold::FloppyFile*>(takeArena(request.fileCount * sizeof(harpfold::FloppyFile)));
  auto* names =
      reinterpret_cast<harpfold::ShortName*>(takeArena(request.fileCount * sizeof(harpfold::ShortName)));
  std::uint8_t* image = takeArena(kLargestImage);
  for (std::size_t i = 0; i < request.fileCount; ++i) {
    const FileRecord& record = request.records[i];
    files[i] = harpfold::FloppyFile{{reinterpret_cast<const char*>(record.name), record.nameLength},
                                    {reinterpret_cast<const std::uint8_t*>(record.bytes), record.length}};
  }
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
  floppy = harpfold::writeFloppyImage(chosen, {files, request.fileCount}, date, {image, kLargestImage},
                                      {names, request.fileCount});
  const std::string_view refusal = harpfold::refusalText(floppy);
  result = ImageResult{static_cast<std::uint32_t>(floppy.outcome),
                       addressOf(image),
                       static_cast<std::uint32_t>(floppy.imageBytes),
                       addressOf(names),
                       addressOf(refusal.data()),
                       static_cast<std::uint32_t>(refusal.size())};
  return &result;
}
