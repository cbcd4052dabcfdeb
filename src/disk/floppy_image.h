// A FAT12 floppy image of a batch of files, in a buffer the caller owns.
//
// The image is what DOS formats (floppy_layout.h has the numbers): a boot
// sector whose code only says that the disk is not a system disk, two FATs,
// the root directory with the volume label HARPFOLD first, then each file's
// bytes in consecutive clusters, in the order given. Nothing else: no long
// names, no subdirectories. Every byte of the image is written, so the same
// files and date give the same image.
//
// Freestanding: no heap, no exceptions, no platform header, no state kept
// between calls. The code calls nothing from outside but memset and memcpy
// (a compiler may add memchr, memcmp and strlen), so a host without a C
// library provides just those. The caller owns every buffer: the image
// (floppyImageBytes), a ShortName for each file, and the result by value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "disk/floppy_layout.h"

namespace harpfold {

// One file of the batch: the name it had on the host (any bytes; UTF-8 from
// the web page) and its contents.
struct FloppyFile {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

// The time stamped on every entry (the label's too) as its creation and last
// write, and its date as the last access. Years 1980 to 2107; the time of
// the last write keeps the seconds in steps of two (an odd second counts as
// the one before), the creation time keeps the odd second as well.
struct FloppyDate {
  std::uint16_t year;
  std::uint8_t month;   // 1 to 12
  std::uint8_t day;     // 1 to 31
  std::uint8_t hour;    // 0 to 23
  std::uint8_t minute;  // 0 to 59
  std::uint8_t second;  // 0 to 59
};

// A name as written in the directory: "SONG.EXL", "README", "LONGNA~1.EXL";
// padded with NULs after its last character.
struct ShortName {
  std::array<char, kShortNameChars> text;
};
std::string_view shortNameText(const ShortName& name);

enum class FloppyOutcome : std::uint8_t {
  Written,
  TooManyFiles,    // more files than the root directory holds besides the label
  TooManyBytes,    // the files need more clusters than the disk has
  DateOutOfRange,  // a date a directory entry cannot hold
  BufferTooSmall,  // image shorter than floppyImageBytes, or names than files
};

struct FloppyResult {
  FloppyOutcome outcome;
  std::size_t imageBytes;   // floppyImageBytes(format) when Written, else 0
  std::size_t refusedFile;  // TooManyFiles, TooManyBytes: the first file that does not fit
  std::array<char, kRefusalChars> refusalText;
  std::size_t refusalLength;
};

// The refusal as a text for the user, empty when the image was written: it
// names the format, its room and the first file that does not fit, e.g.
//   Too many files for a 1.44 MB floppy: it holds 223 files, and "x.exl" is file 224.
std::string_view refusalText(const FloppyResult& result);

// The size of a format's image: 1,474,560 or 737,280 bytes.
std::size_t floppyImageBytes(FloppyFormat format);

// Writes the image of `files` into the first floppyImageBytes(format) bytes of
// `image`, and the name each file got into names[0 .. files.size()).
//
// Names: the host name is split at its last dot into stem and extension; a-z
// become A-Z; every character but A-Z, 0-9 and ! # $ % & ' ( ) - @ ^ _ ` { } ~
// becomes _, one _ for each character (a byte from 0x80 to 0xBF right after a
// byte from 0x80 up belongs to the same character, so a UTF-8 character
// gives one _). The extension keeps its first three characters, an empty
// stem becomes _. A stem longer than eight characters, or a name an earlier
// file (or the volume label) already has, gets the first characters and ~1,
// ~2, ..., eight at most, the first number that makes it unique.
//
// A batch that does not fit, a date out of range or a buffer too small is
// refused as a whole: the result says why, and neither `image` nor `names`
// is touched. `files` may be empty (an image with the label only).
FloppyResult writeFloppyImage(FloppyFormat format, std::span<const FloppyFile> files, const FloppyDate& date,
                              std::span<std::uint8_t> image, std::span<ShortName> names);

}  // namespace harpfold
