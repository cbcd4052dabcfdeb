// FAT12 floppy images in buffers the caller owns: a new image of a batch of
// files, the files of an image made by any DOS tool, a batch added to such
// an image and files taken off it. What happened comes back as a code with
// its numbers and names; no text is made here.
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

// What happened. Done is 0; a refusal's numbers and names are in the
// result's fields, the words for them above this module.
enum class FloppyOutcome : std::uint8_t {
  Done,            // the image written, read, added to or taken from
  TooManyFiles,    // more files than the root directory has free entries for
  TooManyBytes,    // the files need more clusters than the disk has free
  DateOutOfRange,  // a date a directory entry cannot hold
  BufferTooSmall,  // an image, names or a workspace shorter than the call needs
  NotReadable,     // not a FAT12 floppy image, or one whose FAT or directories are broken
  NameTaken,       // a file of the batch has the name of a file or directory in the root
  NotOnDisk,       // a path to take off names nothing on the disk
  NotAFile,        // a path to take off names a directory
  NotOneFile,      // a path to take off names more than one entry
};

// Which check refused, where the outcome leaves it open.
enum class FloppyFlaw : std::uint8_t {
  None,
  // NotReadable, the image: its size, its first byte (`value`), a field of
  // its boot sector (`value` the field's, `imageBytes` the image's size).
  ImageSize,
  NoBootSector,
  SectorSize,
  SectorsPerCluster,
  ReservedSectors,
  FatCount,
  RootEntries,
  TotalSectors,
  ClusterCount,
  FatSize,
  // NotReadable, an entry (`entry`): it points to `cluster` outside the
  // disk; its chain loops back to `cluster`, shares it with another, is
  // broken at it by the FAT value `value`, or holds `count` clusters of
  // `clusterBytes`, fewer than its `fileBytes` need.
  OutsideDisk,
  ChainLoops,
  ChainShared,
  ChainBroken,
  ChainShort,
  // BufferTooSmall: the writer's image or names (`count` files need
  // `needed` bytes, `room` are there, and `names` names), the adder's
  // names (`count` files, `names`), the reading workspace (`imageBytes`).
  ImageOrNames,
  Names,
  Workspace,
  // NameTaken: the file's own 8.3 name (`shortName`) is that of `entry`,
  // or the file's name is `entry`'s long name.
  SameShortName,
  SameLongName,
};

// The facts of an outcome, each named as the words name them
// (src/disk_words/floppy_words.json).
struct FloppyResult {
  FloppyOutcome outcome;
  FloppyFlaw flaw;
  FloppyFormat format;
  bool adding;               // TooManyFiles, TooManyBytes: the disk holds files already
  bool directory;            // NameTaken: `entry` is a directory
  std::size_t imageBytes;    // Done: the image's size; the image's, for a flaw of the image
  std::size_t file;          // TooManyFiles, TooManyBytes, NameTaken: the batch's file; NotOnDisk, NotAFile,
                             // NotOneFile: the path
  std::string_view name;     // that file's host name, or that path: the caller's bytes
  std::string_view entry;    // NotReadable, NameTaken: the disk's file or directory, in the workspace's names
  ShortName shortName;       // NameTaken
  FloppyDate date;           // DateOutOfRange
  std::size_t fileBytes;     // TooManyBytes, ChainShort
  std::size_t clusterBytes;  // TooManyBytes, ChainShort
  // TooManyFiles: `room` entries are free. TooManyBytes: the disk holds
  // `room` clusters, `roomBytes` bytes (free ones when adding); the file
  // needs `needed`, the files before it leave `left`, and the batch needs
  // `overBytes` more than the room.
  std::size_t room, roomBytes, needed, left, overBytes;
  std::size_t count, names;    // BufferTooSmall; ChainShort: `count` clusters
  std::size_t cluster, value;  // NotReadable
};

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
// stem becomes _: that is the file's own 8.3 name. A stem longer than eight
// characters, or an own name that an entry of the directory already has
// (the volume label's, or an earlier file's of the batch, among them), gets
// the first characters and ~1, ~2, ..., eight at most: the first number
// that no entry of the directory has, as FatFs and mtools choose it.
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
  std::uint8_t longNameSlots;  // the long-name entries just before it
  FloppyDate date;             // of its last write (seconds even, as stored)
  std::uint32_t size;          // 0 for a directory
  std::uint32_t contentAt;     // its bytes in the workspace's contents, when they were asked for
  std::uint16_t firstCluster;
  std::uint16_t clusters;  // in its chain
  std::uint32_t slot;      // its directory entry: the entry's index in its directory
};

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
  FloppyResult result;  // Done, NotReadable or BufferTooSmall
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
// when its entries are whole and their checksum is the 8.3 name's, and
// belongs to that one entry alone.
//
// Whatever the bytes, reading ends and touches nothing outside the
// workspace. An image it cannot read is refused with the reason: a size, a
// boot sector that describes no FAT12 floppy of that size (one or two FATs,
// each large enough for every cluster), a directory entry or a FAT chain
// that leaves the disk, a chain that loops, too short for its file's size,
// or that shares a cluster with another.
FloppyListing readFloppyImage(std::span<const std::uint8_t> image, const FloppyWorkspace& workspace);

// The listing's free room in bytes.
std::size_t floppyFreeBytes(const FloppyListing& listing);

// ---- Changing an image in place. `image` is one readFloppyImage reads;
// workspace.contents may be empty. Everything not asked for stays as it
// was: the boot sector, the label, every other file and directory; every
// FAT gets the first one's entries. A call that is refused leaves `image`
// and `names` as they were.

// Adds `files` to the root, named by writeFloppyImage's rule against the
// root as it is, each in the first free clusters and the first free
// entries, stamped with `date`.
//
// A file of the same name as one in the root is refused, unless `replace`:
// then that file is deleted first, its entries and clusters free for the
// batch, and replaced[i] is its index in workspace.entries (else
// kNothingReplaced). The same name: the root file's 8.3 name is the new
// file's own 8.3 name (none, when the new name needs a numbered tail), or
// its long name is the new file's name, letters A-Z and the accented Latin
// letters from U+00C0 to U+00DE (but U+00D7) matching their lower-case
// forms. A file
// that has only a tailed name the new one would get is kept; the new one
// takes another tail. A directory of the same name is refused even with
// `replace`. `replaced` holds what it says only when the batch was added.
inline constexpr std::uint32_t kNothingReplaced = 0xFFFFFFFF;
FloppyResult addToFloppyImage(std::span<std::uint8_t> image, std::span<const FloppyFile> files,
                              const FloppyDate& date, bool replace, const FloppyWorkspace& workspace,
                              std::span<ShortName> names, std::span<std::uint32_t> replaced);

// Takes the files `paths` name off the disk, in the root or a directory:
// each path is one readFloppyImage's listing gives ("SONG.EXL",
// "SONGS/My Song.exl": the entries' names joined by "/"). Their entries and
// long-name entries are marked deleted and their clusters freed. A path
// that names nothing, a directory, or more than one entry (two 8.3 names
// that list alike, a byte from 0x80 up shown as _, or a long name that is
// another entry's 8.3 name) is refused, and with it every path.
FloppyResult removeFromFloppyImage(std::span<std::uint8_t> image, std::span<const std::string_view> paths,
                                   const FloppyWorkspace& workspace);

}  // namespace harpfold
