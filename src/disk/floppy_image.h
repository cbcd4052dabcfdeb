// FAT12 floppy images in buffers the caller owns: a new image of a batch of
// files, the files of an image made by any DOS tool, and a batch added to
// such an image.
//
// A new image is what DOS formats (floppy_layout.h has the numbers): a boot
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
// (floppyImageBytes), a ShortName for each file, a FloppyWorkspace to read
// an image, and the results by value.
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
  Written,         // or read
  TooManyFiles,    // more files than the root directory has room for
  TooManyBytes,    // the files need more clusters than the disk has free
  DateOutOfRange,  // a date a directory entry cannot hold
  BufferTooSmall,  // image shorter than floppyImageBytes, fewer names than files, a workspace too small
  NotReadable,     // not a FAT12 floppy image, or one whose FAT or directories are broken
  NameTaken,       // a file of the batch would have the name of one on the disk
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
// or what is wrong with an image read.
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

// ---- Reading an image.

// One file or directory found on a disk. The root's entries come first, in
// directory order, then each directory's, in the order the directories were
// found, so a directory comes before everything in it.
inline constexpr std::uint32_t kInRoot = 0xFFFFFFFF;
struct FloppyEntry {
  std::uint32_t parent;      // the index of the directory it is in, kInRoot
  std::uint32_t nameAt;      // its name in the workspace's names, UTF-8: the long name where there is one
  std::uint16_t nameLength;  // else the 8.3 name ("SONG.EXL", lower case where marked so)
  std::uint8_t attributes;
  std::uint16_t date, time;  // of its last write, packed as stored (floppyEntryDate unpacks them)
  std::uint32_t size;        // 0 for a directory
  std::uint32_t contentAt;   // its bytes in the workspace's contents, when they were asked for
  std::uint16_t firstCluster;
  std::uint16_t clusters;      // in its chain
  std::uint32_t slot;          // its directory entry: the entry's index in its directory
  std::uint8_t longNameSlots;  // the long-name entries just before it
};

// An entry's date and time of its last write (seconds even, as stored).
FloppyDate floppyEntryDate(const FloppyEntry& entry);

// Room for reading: each part must have floppyWorkspaceNeeds' room or more,
// but `contents` may be empty (the files' bytes are not kept).
struct FloppyWorkspace {
  std::span<FloppyEntry> entries;
  std::span<char> names;
  std::span<std::uint8_t> contents;
  std::span<std::uint8_t> claimed;  // one bit a cluster: every cluster belongs to one chain at most
};
struct FloppyWorkspaceNeeds {
  std::size_t entries, nameBytes, contentBytes, claimedBytes;
};
// What any image of `imageBytes` bytes can need: an entry for every 32
// bytes, three bytes of a name for each of the 13 units 32 bytes can hold,
// the bytes of every cluster.
FloppyWorkspaceNeeds floppyWorkspaceNeeds(std::size_t imageBytes);

// Where things are on a disk, from its boot sector.
struct FloppyVolume {
  FloppyFormat format;
  std::uint32_t fatAt, fatBytes, fatCount;
  std::uint32_t rootAt, rootEntries;
  std::uint32_t dataAt, clusterBytes, clusterCount;
};

struct FloppyListing {
  FloppyResult result;  // Written, or NotReadable or BufferTooSmall with the text
  FloppyVolume volume;
  std::array<char, kStemChars + kExtensionChars> label;  // the root's volume label, blanks after it cut
  std::size_t labelLength;                               // 0: none
  std::uint32_t freeClusters;
  std::size_t entryCount;  // workspace.entries[0 .. entryCount)
};

// Reads a FAT12 floppy image of 737,280 or 1,474,560 bytes as DOS, mtools or
// mkfs.fat make it, whatever else its boot sector says: the volume label,
// the free room, and every file and directory in the root and below, with
// their names, sizes, dates, attributes and (into workspace.contents, one
// after another) bytes. Deleted entries are skipped; a long name is taken
// when its entries are whole and their checksum is the 8.3 name's.
//
// Whatever the bytes, reading ends and touches nothing outside the
// workspace. An image it cannot read is refused with the reason: a size, a
// boot sector that describes no FAT12 floppy of that size, a directory
// entry or a FAT chain that leaves the disk, a chain that loops, too short
// for its file's size, or that shares a cluster with another.
FloppyListing readFloppyImage(std::span<const std::uint8_t> image, const FloppyWorkspace& workspace);

// The listing's free room in bytes.
std::size_t floppyFreeBytes(const FloppyListing& listing);

// ---- Adding to an image.

// Adds `files` to the root of `image` (an image readFloppyImage reads),
// named by writeFloppyImage's rule over the batch (the same batch gets the
// same names), each in the first free clusters and the first free entries,
// stamped with `date`. Everything else on the disk stays as it was: the
// boot sector, the label, every file and directory; every FAT gets the
// same entries.
//
// A name that a file in the root has already is refused, unless `replace`:
// then that file is deleted first and its clusters are free for the batch
// (a directory of that name is refused still). A batch that does not fit,
// an image that does not read or a clash is refused as a whole: `image`
// and `names` are left as they were. workspace.contents may be empty.
FloppyResult addToFloppyImage(std::span<std::uint8_t> image, std::span<const FloppyFile> files,
                              const FloppyDate& date, bool replace, const FloppyWorkspace& workspace,
                              std::span<ShortName> names);

}  // namespace harpfold
