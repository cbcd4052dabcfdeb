// The reader, the adder and the remover through their interface, on images
// the writer makes and then changes or breaks on purpose. Images of other
// tools are read in floppy_read_cases.py; random ones in the fuzz target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disk/floppy_image.h"
#include "disk_words/floppy_words.h"
#include "floppy_workspace.h"

namespace {

using harpfold::floppyWords;

using harpfold::FloppyDate;
using harpfold::FloppyFile;
using harpfold::FloppyFormat;
using harpfold::FloppyOutcome;

constexpr FloppyDate kDate{2026, 12, 23, 12, 0, 0};
constexpr FloppyDate kLater{2027, 1, 2, 3, 4, 6};

std::vector<std::uint8_t> content(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + i / 251);
  return bytes;
}

struct Batch {
  std::vector<std::string> hostNames;
  std::vector<std::vector<std::uint8_t>> contents;
  std::vector<FloppyFile> files() const {
    std::vector<FloppyFile> out;
    for (std::size_t i = 0; i < hostNames.size(); ++i) out.push_back({hostNames[i], contents[i]});
    return out;
  }
};

Batch batch(const std::vector<std::pair<std::string, std::size_t>>& files, unsigned seed = 1) {
  Batch b;
  for (const auto& [name, size] : files) {
    b.hostNames.push_back(name);
    b.contents.push_back(content(size, seed++));
  }
  return b;
}

std::vector<std::uint8_t> written(FloppyFormat format, const Batch& b, FloppyDate date = kDate) {
  std::vector<std::uint8_t> image(harpfold::floppyImageBytes(format));
  std::vector<harpfold::ShortName> names(b.hostNames.size());
  const auto files = b.files();
  EXPECT_EQ(harpfold::writeFloppyImage(format, files, date, image, names).outcome, FloppyOutcome::Done);
  return image;
}

using Workspace = harpfold::testing::FloppyBuffers;

struct Read {
  harpfold::FloppyListing listing;
  std::string refusal;
  std::vector<std::string> paths;
  std::vector<std::vector<std::uint8_t>> bytes;  // empty for a directory
  std::vector<harpfold::FloppyEntry> entries;
};

Read read(const std::vector<std::uint8_t>& image) {
  Workspace w(image.size());
  Read r{harpfold::readFloppyImage(image, w.spans()), {}, {}, {}, {}};
  r.refusal = std::string(floppyWords(r.listing.result));
  for (std::size_t i = 0; i < r.listing.entryCount; ++i) {
    const auto& e = w.entries[i];
    std::string path(&w.names[e.nameAt], e.nameLength);
    if (e.parent != harpfold::kInRoot) path = r.paths[e.parent] + "/" + path;
    r.paths.push_back(path);
    r.bytes.emplace_back(w.contents.begin() + e.contentAt, w.contents.begin() + e.contentAt + e.size);
    r.entries.push_back(e);
  }
  return r;
}

struct Added {
  harpfold::FloppyResult result;
  std::string refusal;
  std::vector<std::string> names;
  std::vector<std::string> replaced;  // the path of the file each one replaced, or ""
};

Added add(std::vector<std::uint8_t>& image, const Batch& b, bool replace = false, FloppyDate date = kLater) {
  Workspace w(image.size());
  std::vector<harpfold::ShortName> names(b.hostNames.size());
  std::vector<std::uint32_t> replaced(b.hostNames.size());
  const auto files = b.files();
  Added a{harpfold::addToFloppyImage(image, files, date, replace, w.spans(), names, replaced), {}, {}, {}};
  a.refusal = floppyWords(a.result);
  for (const auto& n : names) a.names.emplace_back(harpfold::shortNameText(n));
  for (const std::uint32_t r : replaced) {
    const bool none = a.result.outcome != FloppyOutcome::Done || r == harpfold::kNothingReplaced;
    a.replaced.push_back(none ? "" : std::string(&w.names[w.entries[r].nameAt], w.entries[r].nameLength));
  }
  return a;
}

void put16(std::vector<std::uint8_t>& image, std::size_t at, unsigned v) {
  image[at] = static_cast<std::uint8_t>(v);
  image[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void putFat(std::vector<std::uint8_t>& image, unsigned cluster, unsigned value) {
  const std::size_t at = 512 + cluster * 3 / 2;
  const auto pair = static_cast<unsigned>(image[at] | image[at + 1] << 8);
  put16(image, at, cluster % 2 == 0 ? (pair & 0xF000) | value : (pair & 0x000F) | value << 4);
}

// A 720 KB disk: root at 7 * 512, clusters of 1024 bytes from 2.
constexpr std::size_t kRoot720 = 7 * 512;
std::size_t entryAt(std::size_t slot) { return kRoot720 + slot * 32; }

TEST(FloppyReader, ReadsBackWhatTheWriterWrote) {
  for (const FloppyFormat format : {FloppyFormat::Floppy720, FloppyFormat::Floppy1440}) {
    const Batch b = batch({{"song.exl", 5000}, {"empty.exl", 0}, {"my long song.exl", 1024}, {"README", 1}});
    const Read r = read(written(format, b, {2026, 12, 23, 21, 30, 5}));
    ASSERT_EQ(r.listing.result.outcome, FloppyOutcome::Done) << r.refusal;
    EXPECT_EQ(r.listing.volume.format, format);
    EXPECT_EQ(std::string(r.listing.label.data(), r.listing.labelLength), "HARPFOLD");
    const std::size_t used = format == FloppyFormat::Floppy720 ? 5 + 0 + 1 + 1 : 10 + 0 + 2 + 1;
    EXPECT_EQ(harpfold::floppyFreeBytes(r.listing),
              format == FloppyFormat::Floppy720 ? (713 - used) * 1024 : (2847 - used) * 512);
    EXPECT_EQ(r.paths, (std::vector<std::string>{"SONG.EXL", "EMPTY.EXL", "MY_LON~1.EXL", "README"}));
    EXPECT_EQ(r.bytes, b.contents);
    for (const auto& e : r.entries) {
      EXPECT_EQ(e.attributes, 0x20);
      const FloppyDate date = e.date;
      EXPECT_EQ(date.year * 10000u + date.month * 100u + date.day, 20261223u);
      EXPECT_EQ(date.hour * 10000u + date.minute * 100u + date.second,
                213004u);  // seconds in steps of 2
    }
  }
}

struct Breakage {
  const char* why;
  void (*patch)(std::vector<std::uint8_t>&);
  const char* refusal;
};

// A.EXL in clusters 2-4, B.EXL in 5-6, C.EXL in 7, on a 720 KB disk.
TEST(FloppyReader, RefusesWhatItCannotReadAndSaysWhy) {
  const Breakage cases[] = {
      {"one byte short", [](auto& i) { i.pop_back(); },
       "A floppy image has 737280 bytes (720 KB) or 1474560 (1.44 MB); this one has 737279 bytes."},
      {"no jump", [](auto& i) { i[0] = 0; },
       "The image does not start with a boot sector: its first byte is 0."},
      {"sectors of 1024 bytes", [](auto& i) { put16(i, 11, 1024); },
       "The boot sector describes no FAT12 floppy of 737280 bytes: its sector size is 1024."},
      {"3 sectors a cluster", [](auto& i) { i[13] = 3; },
       "The boot sector describes no FAT12 floppy of 737280 bytes: its sectors per cluster is 3."},
      {"no FAT", [](auto& i) { i[16] = 0; },
       "The boot sector describes no FAT12 floppy of 737280 bytes: its count of FATs is 0."},
      {"no root", [](auto& i) { put16(i, 17, 0); },
       "The boot sector describes no FAT12 floppy of 737280 bytes: its count of root entries is 0."},
      {"the 1.44 MB count of sectors", [](auto& i) { put16(i, 19, 2880); },
       "The boot sector describes no FAT12 floppy of 737280 bytes: its count of sectors is 2880."},
      {"no reserved sector", [](auto& i) { put16(i, 14, 0); },
       "The boot sector describes no FAT12 floppy of 737280 bytes: its count of reserved sectors is 0."},
      {"the FATs and root past the end", [](auto& i) { put16(i, 22, 800); },
       "The boot sector describes no FAT12 floppy of 737280 bytes: its count of clusters is 0."},
      {"a FAT too small for the clusters", [](auto& i) { i[13] = 1; },
       "The boot sector describes no FAT12 floppy of 737280 bytes: its FAT size in sectors is 3."},
      {"an entry past the last cluster", [](auto& i) { put16(i, entryAt(1) + 26, 715); },
       "The entry of \"A.EXL\" points outside the disk, to cluster 715."},
      {"an entry on cluster 1", [](auto& i) { put16(i, entryAt(2) + 26, 1); },
       "The entry of \"B.EXL\" points outside the disk, to cluster 1."},
      {"a chain that loops", [](auto& i) { putFat(i, 4, 3); },
       "The FAT chain of \"A.EXL\" loops back to cluster 3."},
      {"a chain into a free cluster", [](auto& i) { putFat(i, 3, 0); },
       "The FAT chain of \"A.EXL\" is broken at cluster 3, whose entry is 0."},
      {"a chain past the disk", [](auto& i) { putFat(i, 5, 0xFF0); },
       "The FAT chain of \"B.EXL\" is broken at cluster 5, whose entry is 4080."},
      {"a bad cluster in a chain", [](auto& i) { putFat(i, 2, 0xFF7); },
       "The FAT chain of \"A.EXL\" is broken at cluster 2, whose entry is 4087."},
      {"two files on one chain", [](auto& i) { put16(i, entryAt(3) + 26, 6); },
       "\"C.EXL\" shares cluster 6 with another file or directory."},
      {"a chain that joins another", [](auto& i) { putFat(i, 7, 2); },
       "\"C.EXL\" shares cluster 2 with another file or directory."},
      {"a size past the chain", [](auto& i) { put16(i, entryAt(3) + 28, 1025); },
       "\"C.EXL\" has 1025 bytes, but its FAT chain holds 1 cluster of 1024 bytes."},
      {"a size and no cluster", [](auto& i) { put16(i, entryAt(3) + 26, 0); },
       "\"C.EXL\" has 10 bytes, but its FAT chain holds 0 clusters of 1024 bytes."},
      {"a directory on a file's clusters",
       [](auto& i) { i[entryAt(2) + 11] = 0x10, put16(i, entryAt(2) + 26, 2); },
       "\"B.EXL\" shares cluster 2 with another file or directory."},
  };
  const Batch b = batch({{"a.exl", 3000}, {"b.exl", 2048}, {"c.exl", 10}});
  const std::vector<std::uint8_t> good = written(FloppyFormat::Floppy720, b);
  ASSERT_EQ(read(good).listing.result.outcome, FloppyOutcome::Done);
  for (const Breakage& c : cases) {
    std::vector<std::uint8_t> image = good;
    c.patch(image);
    const Read r = read(image);
    EXPECT_EQ(r.listing.result.outcome, FloppyOutcome::NotReadable) << c.why;
    EXPECT_EQ(r.refusal, c.refusal) << c.why;
    EXPECT_EQ(r.listing.entryCount, 0u) << c.why;
    // The adder refuses the same, and leaves the image alone.
    const std::vector<std::uint8_t> before = image;
    EXPECT_EQ(add(image, batch({{"new.exl", 1}})).refusal, c.refusal) << c.why;
    EXPECT_TRUE(image == before) << c.why;
  }
}

// Puts a one-entry long name for the file at `slot` in that slot, the file
// and every entry after it moved one slot on.
// Writes at `slot` the one long-name entry of the 8.3 entry after it.
void writeLongName(std::vector<std::uint8_t>& image, const std::u16string& name, int checksumOff,
                   std::size_t slot) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 11; ++i)
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + image[entryAt(slot + 1) + i]);
  std::vector<std::uint8_t> lfn(32, 0);
  lfn[0] = 0x41;
  lfn[11] = 0x0F;
  lfn[13] = static_cast<std::uint8_t>(sum + checksumOff);
  const std::size_t at[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (std::size_t k = 0; k < 13; ++k) {
    const unsigned unit = k < name.size() ? name[k] : k == name.size() ? 0 : 0xFFFF;
    lfn[at[k]] = static_cast<std::uint8_t>(unit), lfn[at[k] + 1] = static_cast<std::uint8_t>(unit >> 8);
  }
  std::memcpy(&image[entryAt(slot)], lfn.data(), 32);
}

void giveLongName(std::vector<std::uint8_t>& image, const std::u16string& name, int checksumOff,
                  std::size_t slot = 1) {
  std::memmove(&image[entryAt(slot + 1)], &image[entryAt(slot)], entryAt(111) - entryAt(slot));
  writeLongName(image, name, checksumOff, slot);
}

TEST(FloppyReader, TakesALongNameOnlyWhenItsChecksumIsTheShortName) {
  const struct {
    const char* why;
    std::u16string longName;
    int checksumOff;
    std::string shown;
  } cases[] = {
      {"a long name", u"Song One.exl", 0, "Song One.exl"},
      {"UTF-16 to UTF-8, a pair of surrogates as one character", u"\u00e9t\u00e9 \U0001F3B9", 0,
       "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB9"},
      {"a surrogate alone", u"a\xD800z", 0, "a\xEF\xBF\xBDz"},
      {"a pair of surrogates, then a character from U+E000", u"\U0001F3B9\uE000", 0,
       "\xF0\x9F\x8E\xB9\xEE\x80\x80"},
      {"a surrogate alone before a character from U+E000", u"a\xD800\uE000", 0, "a\xEF\xBF\xBD\xEE\x80\x80"},
      {"another file's checksum: the 8.3 name", u"Song One.exl", 1, "SONG.EXL"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> image = written(FloppyFormat::Floppy720, batch({{"song.exl", 100}}));
    giveLongName(image, c.longName, c.checksumOff);
    const Read r = read(image);
    ASSERT_EQ(r.listing.result.outcome, FloppyOutcome::Done) << c.why << ": " << r.refusal;
    EXPECT_EQ(r.paths, std::vector<std::string>{c.shown}) << c.why;
    EXPECT_EQ(r.entries[0].longNameSlots, c.checksumOff == 0 ? 1 : 0) << c.why;
  }
}

TEST(FloppyReader, ALongNameBelongsToTheOneEntryAfterIt) {
  // SONG.EXL's and TABAX.EXL's 8.3 names have the same checksum.
  std::vector<std::uint8_t> image =
      written(FloppyFormat::Floppy720, batch({{"song.exl", 100}, {"tabax.exl", 200}}));
  giveLongName(image, u"Song One.exl", 0);
  const Read r = read(image);
  ASSERT_EQ(r.listing.result.outcome, FloppyOutcome::Done) << r.refusal;
  EXPECT_EQ(r.paths, (std::vector<std::string>{"Song One.exl", "TABAX.EXL"}));
  EXPECT_EQ(r.entries[1].longNameSlots, 0);
}

TEST(FloppyReader, OneOrTwoFatsAndAFatJustLargeEnough) {
  // An image of the label alone, its boot sector made to say another
  // layout over the same bytes: the root grows over the empty data area.
  const std::vector<std::uint8_t> empty = written(FloppyFormat::Floppy720, Batch{});
  const struct {
    const char* why;
    unsigned reserved, fats, perCluster, rootEntries;
    std::size_t clusters;  // 0: refused
    const char* refusal;
  } cases[] = {
      // The second FAT's sectors reserved: the one FAT is its copy.
      {"one FAT", 4, 1, 2, 112, 713, ""},
      {"three FATs", 1, 3, 2, 112, 0,
       "The boot sector describes no FAT12 floppy of 737280 bytes: its count of FATs is 3."},
      // 1022 clusters and the two reserved entries fill the 3 FAT sectors to the last byte.
      {"a FAT exactly full", 1, 2, 1, 411 * 16, 1022, ""},
      {"a FAT one entry short", 1, 2, 1, 410 * 16, 0,
       "The boot sector describes no FAT12 floppy of 737280 bytes: its FAT size in sectors is 3."},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> image = empty;
    put16(image, 14, c.reserved);
    image[13] = static_cast<std::uint8_t>(c.perCluster);
    image[16] = static_cast<std::uint8_t>(c.fats);
    put16(image, 17, c.rootEntries);
    const Read r = read(image);
    EXPECT_EQ(r.refusal, c.refusal) << c.why;
    EXPECT_EQ(r.listing.volume.clusterCount, c.clusters == 0 ? r.listing.volume.clusterCount : c.clusters)
        << c.why;
    if (c.clusters != 0) {
      EXPECT_EQ(r.listing.freeClusters, c.clusters) << c.why;
      EXPECT_EQ(std::string(r.listing.label.data(), r.listing.labelLength), "HARPFOLD") << c.why;
    }
  }
}

TEST(FloppyAdder, AddingToAWrittenImageGivesTheImageOfTheWholeBatch) {
  const Batch first = batch({{"one.exl", 3000}, {"two.exl", 1}});
  const Batch second = batch({{"three.exl", 2049}, {"four.exl", 0}}, 7);
  Batch whole = first;
  whole.hostNames.insert(whole.hostNames.end(), second.hostNames.begin(), second.hostNames.end());
  whole.contents.insert(whole.contents.end(), second.contents.begin(), second.contents.end());
  for (const FloppyFormat format : {FloppyFormat::Floppy720, FloppyFormat::Floppy1440}) {
    std::vector<std::uint8_t> image = written(format, first);
    const Added a = add(image, second, false, kDate);
    ASSERT_EQ(a.result.outcome, FloppyOutcome::Done) << a.refusal;
    EXPECT_EQ(a.names, (std::vector<std::string>{"THREE.EXL", "FOUR.EXL"}));
    EXPECT_TRUE(image == written(format, whole));

    std::vector<std::uint8_t> again = image;
    EXPECT_EQ(add(again, Batch{}).result.outcome, FloppyOutcome::Done);
    EXPECT_TRUE(again == image) << "an empty batch changes nothing";
  }
}

TEST(FloppyAdder, NamesAClashAndReplacesOnlyWhenAsked) {
  const Batch old = batch({{"song.exl", 3000}, {"keep.exl", 10}, {"other.exl", 2000}});
  const std::vector<std::uint8_t> start = written(FloppyFormat::Floppy720, old);
  // The batch is named by the writer's rule among itself: the second
  // "song.exl" is SONG~1.EXL, which the disk does not have.
  const Batch clash = batch({{"new.exl", 5}, {"Song.exl", 4000}, {"song.exl", 1}}, 9);
  {
    std::vector<std::uint8_t> image = start;
    const Added a = add(image, clash);
    EXPECT_EQ(a.result.outcome, FloppyOutcome::NameTaken);
    EXPECT_EQ(a.result.file, 1u);
    EXPECT_EQ(a.refusal, "\"Song.exl\" would be named SONG.EXL, which is on the disk already.");
    EXPECT_TRUE(image == start);
  }
  std::vector<std::uint8_t> image = start;
  const Added a = add(image, clash, true);
  ASSERT_EQ(a.result.outcome, FloppyOutcome::Done) << a.refusal;
  EXPECT_EQ(a.names, (std::vector<std::string>{"NEW.EXL", "SONG.EXL", "SONG~1.EXL"}));
  const Read r = read(image);
  ASSERT_EQ(r.listing.result.outcome, FloppyOutcome::Done) << r.refusal;
  // SONG.EXL's old entry (slot 1) is reused by NEW.EXL, which takes its first cluster too.
  EXPECT_EQ(r.paths,
            (std::vector<std::string>{"NEW.EXL", "KEEP.EXL", "OTHER.EXL", "SONG.EXL", "SONG~1.EXL"}));
  EXPECT_EQ(r.bytes,
            (std::vector<std::vector<std::uint8_t>>{clash.contents[0], old.contents[1], old.contents[2],
                                                    clash.contents[1], clash.contents[2]}));
  EXPECT_EQ(r.entries[0].firstCluster, 2u);
  EXPECT_EQ(r.entries[3].date.year, 2027u);
  EXPECT_EQ(harpfold::floppyFreeBytes(r.listing), (713u - 1 - 2 - 1 - 4 - 1) * 1024);
}

TEST(FloppyAdder, ABatchThatDoesNotFitIsRefusedWholeAndNamed) {
  const std::vector<std::uint8_t> start = written(FloppyFormat::Floppy720, batch({{"big.exl", 700 * 1024}}));
  std::vector<std::uint8_t> image = start;
  // 13 clusters free: 12 and 1 fit; 12 and a byte more do not.
  EXPECT_EQ(
      add(image, batch({{"a.exl", 12 * 1024}, {"b.exl", 1025}})).refusal,
      "Too many bytes for a 720 KB floppy: it holds 13312 more bytes in 13 clusters of 1024 bytes, and "
      "\"b.exl\" (1025 bytes) needs 2 clusters; the files before it leave 1. The batch needs 1 KB more than "
      "the disk has free; a second disk takes the rest.");
  EXPECT_TRUE(image == start);
  EXPECT_EQ(add(image, batch({{"a.exl", 12 * 1024}, {"b.exl", 1024}})).result.outcome, FloppyOutcome::Done);
  EXPECT_EQ(read(image).listing.freeClusters, 0u);

  // 110 root entries are left after the label and big.exl.
  std::vector<std::pair<std::string, std::size_t>> many;
  for (int i = 0; i < 111; ++i) many.emplace_back("f" + std::to_string(i), 0);
  image = start;
  const Added a = add(image, batch(many));
  EXPECT_EQ(a.refusal,
            "Too many files for a 720 KB floppy: it holds 110 more files, and \"f110\" is file 111.");
  EXPECT_EQ(a.result.file, 110u);
  EXPECT_TRUE(image == start);
  many.pop_back();
  EXPECT_EQ(add(image, batch(many)).result.outcome, FloppyOutcome::Done);
  EXPECT_EQ(read(image).listing.entryCount, 111u);
}

struct SameNameCase {
  const char* why;
  std::vector<std::string> onDisk;                                // written, 100 bytes each
  std::vector<std::pair<std::size_t, std::u16string>> longNames;  // then given to the entries at these slots
  std::vector<std::string> added;                                 // 10 bytes each
  bool replace;
  std::vector<std::string> names;     // what the added files are named
  std::vector<std::string> replaced;  // the paths they replaced, "" none
  std::string refusal;                // or the refusal
  std::vector<std::string> after;     // the listing after the add
};

TEST(FloppyAdder, NamesAreChosenAgainstTheDiskAndOnlyTheSameNameIsReplaced) {
  const SameNameCase cases[] = {
      {"a name that would take a tail on the disk takes the next",
       {"my first song.exl"},
       {},
       {"my first sonata.exl"},
       false,
       {"MY_FIR~2.EXL"},
       {""},
       "",
       {"MY_FIR~1.EXL", "MY_FIR~2.EXL"}},
      {"with replace too: a file that only holds the tailed name is not of the same name",
       {"my first song.exl"},
       {},
       {"my first sonata.exl"},
       true,
       {"MY_FIR~2.EXL"},
       {""},
       "",
       {"MY_FIR~1.EXL", "MY_FIR~2.EXL"}},
      {"nor is it the same host name's, where the disk keeps no long name",
       {"my first song.exl"},
       {},
       {"my first song.exl"},
       true,
       {"MY_FIR~2.EXL"},
       {""},
       "",
       {"MY_FIR~1.EXL", "MY_FIR~2.EXL"}},
      {"the first tail free on the disk, below the ones taken",
       {"abcdef~2.exl"},
       {},
       {"abcdefghi.exl", "abcdefghj.exl"},
       false,
       {"ABCDEF~1.EXL", "ABCDEF~3.EXL"},
       {"", ""},
       "",
       {"ABCDEF~2.EXL", "ABCDEF~1.EXL", "ABCDEF~3.EXL"}},
      {"replaced by its 8.3 name",
       {"song.exl", "keep.exl"},
       {},
       {"Song.exl"},
       true,
       {"SONG.EXL"},
       {"SONG.EXL"},
       "",
       {"SONG.EXL", "KEEP.EXL"}},
      {"of two files of one name, the second takes a tail",
       {"song.exl"},
       {},
       {"song.exl", "SONG.EXL"},
       true,
       {"SONG.EXL", "SONG~1.EXL"},
       {"SONG.EXL", ""},
       "",
       {"SONG.EXL", "SONG~1.EXL"}},
      {"replaced by its long name, in another case",
       {"song.exl"},
       {{1, u"My Song.exl"}},
       {"MY SONG.exl"},
       true,
       {"MY_SONG.EXL"},
       {"My Song.exl"},
       "",
       {"MY_SONG.EXL"}},
      {"accented Latin letters in another case are the same",
       {"x.exl"},
       {{1, u"\u00c9t\u00e9.exl"}},
       {"\xC3\xA9t\xC3\x89.EXL"},
       true,
       {"_T_.EXL"},
       {"\xC3\x89t\xC3\xA9.exl"},
       "",
       {"_T_.EXL"}},
      {"other letters are not folded",
       {"x.exl"},
       {{1, u"\u00ff.exl"}},
       {"\xC5\xB8.exl"},
       true,
       {"_.EXL"},
       {""},
       "",
       {"\xC3\xBF.exl", "_.EXL"}},
      {"without replace, a long name of the same name is refused, naming both",
       {"song.exl"},
       {{1, u"My Song.exl"}},
       {"new.exl", "my song.exl"},
       false,
       {},
       {},
       R"("my song.exl" is on the disk already, as "My Song.exl".)",
       {}},
      {"without replace, an 8.3 name of the same name is refused, naming both",
       {"song.exl"},
       {},
       {"SONG.exl"},
       false,
       {},
       {},
       R"("SONG.exl" would be named SONG.EXL, which is on the disk already.)",
       {}},
  };
  for (const SameNameCase& c : cases) {
    std::vector<std::pair<std::string, std::size_t>> old;
    for (const std::string& name : c.onDisk) old.emplace_back(name, 100);
    const Batch disk = batch(old);
    std::vector<std::uint8_t> image = written(FloppyFormat::Floppy720, disk);
    for (const auto& [slot, name] : c.longNames) giveLongName(image, name, 0, slot);
    const std::vector<std::uint8_t> before = image;
    const Read was = read(image);
    std::vector<std::pair<std::string, std::size_t>> added;
    for (const std::string& name : c.added) added.emplace_back(name, 10);
    const Batch batchAdded = batch(added, 50);
    const Added a = add(image, batchAdded, c.replace);
    EXPECT_EQ(a.refusal, c.refusal) << c.why;
    if (!c.refusal.empty()) {
      EXPECT_EQ(a.result.outcome, FloppyOutcome::NameTaken) << c.why;
      EXPECT_EQ(a.result.file, c.added.size() - 1) << c.why;
      EXPECT_TRUE(image == before) << c.why;
      continue;
    }
    EXPECT_EQ(a.names, c.names) << c.why;
    EXPECT_EQ(a.replaced, c.replaced) << c.why;
    const Read r = read(image);
    EXPECT_EQ(r.paths, c.after) << c.why;
    // Every file kept has its bytes, every one added its own.
    for (std::size_t i = 0; i < r.paths.size(); ++i) {
      const bool wasReplaced =
          std::find(a.replaced.begin(), a.replaced.end(), r.paths[i]) != a.replaced.end();
      for (std::size_t k = 0; k < was.paths.size(); ++k) {
        if (was.paths[k] == r.paths[i] && !wasReplaced) {
          EXPECT_EQ(r.bytes[i], was.bytes[k]) << c.why << ": " << r.paths[i];
        }
      }
      for (std::size_t k = 0; k < a.names.size(); ++k) {
        if (a.names[k] == r.paths[i]) {
          EXPECT_EQ(r.bytes[i], batchAdded.contents[k]) << c.why << ": " << r.paths[i];
        }
      }
    }
  }
}

// A 720 KB image of A.EXL (clusters 2-4), B.EXL (5-6) and C.EXL (7) under
// the long name "Cee file.exl", and the folder SONGS (cluster 8) holding
// INNER.EXL (cluster 9).
std::vector<std::uint8_t> diskToTakeFrom() {
  std::vector<std::uint8_t> image =
      written(FloppyFormat::Floppy720, batch({{"a.exl", 3000}, {"b.exl", 2048}, {"c.exl", 10}}));
  giveLongName(image, u"Cee file.exl", 0, 3);
  auto entry = [&image](std::size_t at, const char* name, unsigned attributes, unsigned cluster,
                        unsigned size) {
    std::memcpy(&image[at], name, 11);
    image[at + 11] = static_cast<std::uint8_t>(attributes);
    put16(image, at + 26, cluster);
    put16(image, at + 28, size);
  };
  constexpr std::size_t kData = 14 * 512;
  entry(entryAt(5), "SONGS      ", 0x10, 8, 0);
  entry(kData + 6 * 1024, ".          ", 0x10, 8, 0);
  entry(kData + 6 * 1024 + 32, "..         ", 0x10, 0, 0);
  entry(kData + 6 * 1024 + 64, "INNER   EXL", 0x20, 9, 5);
  std::memcpy(&image[kData + 7 * 1024], "inner", 5);
  putFat(image, 8, 0xFFF);
  putFat(image, 9, 0xFFF);
  std::memcpy(&image[512 + 3 * 512], &image[512], 3 * 512);  // the second FAT the first's copy
  return image;
}

TEST(FloppyRemoval, TakesTheChosenFilesOffAndNothingElse) {
  const struct {
    const char* why;
    std::vector<std::string_view> paths;
    std::vector<std::string> after;  // empty: refused
    std::size_t freed;               // clusters
    std::string refusal;
  } cases[] = {
      {"a file in the root", {"B.EXL"}, {"A.EXL", "Cee file.exl", "SONGS", "SONGS/INNER.EXL"}, 2, ""},
      {"a file with a long name, its long-name entry too",
       {"Cee file.exl"},
       {"A.EXL", "B.EXL", "SONGS", "SONGS/INNER.EXL"},
       1,
       ""},
      {"a file in a folder", {"SONGS/INNER.EXL"}, {"A.EXL", "B.EXL", "Cee file.exl", "SONGS"}, 1, ""},
      {"several, one of them twice",
       {"A.EXL", "SONGS/INNER.EXL", "A.EXL"},
       {"B.EXL", "Cee file.exl", "SONGS"},
       4,
       ""},
      {"a path not on the disk, with one that is",
       {"A.EXL", "NOPE.EXL"},
       {},
       0,
       R"("NOPE.EXL" is not on the disk; no file was removed.)"},
      {"a file is named by its long name, not its 8.3 name",
       {"C.EXL"},
       {},
       0,
       R"("C.EXL" is not on the disk; no file was removed.)"},
      {"a path in another case than listed",
       {"a.exl"},
       {},
       0,
       R"("a.exl" is not on the disk; no file was removed.)"},
      {"a folder", {"SONGS"}, {}, 0, R"("SONGS" is a folder, not a file; no file was removed.)"},
  };
  const std::vector<std::uint8_t> start = diskToTakeFrom();
  const Read was = read(start);
  ASSERT_EQ(was.listing.result.outcome, FloppyOutcome::Done) << was.refusal;
  ASSERT_EQ(was.paths,
            (std::vector<std::string>{"A.EXL", "B.EXL", "Cee file.exl", "SONGS", "SONGS/INNER.EXL"}));
  for (const auto& c : cases) {
    std::vector<std::uint8_t> image = start;
    Workspace w(image.size(), false);
    const harpfold::FloppyResult result = harpfold::removeFromFloppyImage(image, c.paths, w.spans());
    EXPECT_EQ(floppyWords(result), c.refusal) << c.why;
    if (c.after.empty()) {
      EXPECT_EQ(result.file, c.paths.size() - 1) << c.why;
      EXPECT_TRUE(image == start) << c.why;
      continue;
    }
    const Read r = read(image);
    EXPECT_EQ(r.paths, c.after) << c.why;
    EXPECT_EQ(r.listing.freeClusters, was.listing.freeClusters + c.freed) << c.why;
    EXPECT_TRUE(std::equal(image.begin() + 512, image.begin() + 4 * 512, image.begin() + 4 * 512))
        << c.why << ": the FATs differ";
    for (std::size_t i = 0; i < r.paths.size(); ++i) {
      for (std::size_t k = 0; k < was.paths.size(); ++k) {
        if (was.paths[k] == r.paths[i]) {
          EXPECT_EQ(r.bytes[i], was.bytes[k]) << c.why << ": " << r.paths[i];
        }
      }
    }
  }
  // The long name's entry goes with its file's.
  std::vector<std::uint8_t> image = start;
  Workspace w(image.size(), false);
  const std::string_view longNamed[] = {"Cee file.exl"};
  ASSERT_EQ(harpfold::removeFromFloppyImage(image, longNamed, w.spans()).outcome, FloppyOutcome::Done);
  EXPECT_EQ(image[entryAt(3)], 0xE5);
  EXPECT_EQ(image[entryAt(4)], 0xE5);
  EXPECT_EQ(image[entryAt(5)], 'S');
}

// Entries that list as one path. They are written byte by byte: neither
// DOS nor mtools puts two such names in one directory, but a disk from a
// machine of another code page, or a tool that checks less, has them.
TEST(FloppyRemoval, APathThatNamesMoreThanOneEntryIsRefused) {
  constexpr std::size_t kInner = 14 * 512 + 6 * 1024 + 64;  // SONGS/INNER.EXL's entry
  const struct {
    const char* why;
    std::vector<std::pair<std::size_t, std::string>> shortNames;  // written over the entries there
    std::u16string longName;                                      // C.EXL's, in place of "Cee file.exl"
    std::vector<std::string_view> paths;
  } cases[] = {
      {"\u00c41.EXL and \u00d61.EXL of code page 850, both listed as _1.EXL",
       {{entryAt(1),
         "\x8E"
         "1      EXL"},
        {entryAt(2),
         "\x99"
         "1      EXL"}},
       u"",
       {"_1.EXL"}},
      {"a real _1.EXL beside a code-page name, after a path that is one file's",
       {{entryAt(1),
         "\x8E"
         "1      EXL"},
        {entryAt(2), "_1      EXL"}},
       u"",
       {"SONGS/INNER.EXL", "_1.EXL"}},
      {"a long name that is another file's 8.3 name", {}, u"A.EXL", {"B.EXL", "A.EXL"}},
      {"two names in a folder",
       {{kInner,
         "\x8E"
         "NNER   EXL"},
        {kInner + 32,
         "\x99"
         "NNER   EXL"}},
       u"",
       {"SONGS/_NNER.EXL"}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> image = diskToTakeFrom();
    for (const auto& [at, name] : c.shortNames) std::memcpy(&image[at], name.data(), 11);
    if (!c.longName.empty()) writeLongName(image, c.longName, 0, 3);
    const Read r = read(image);
    ASSERT_EQ(r.listing.result.outcome, FloppyOutcome::Done) << c.why << ": " << r.refusal;
    ASSERT_EQ(std::count(r.paths.begin(), r.paths.end(), std::string(c.paths.back())), 2) << c.why;
    const std::vector<std::uint8_t> start = image;
    Workspace w(image.size(), false);
    const harpfold::FloppyResult result = harpfold::removeFromFloppyImage(image, c.paths, w.spans());
    EXPECT_EQ(floppyWords(result), '"' + std::string(c.paths.back()) +
                                       R"(" names more than one file on the disk; no file was removed.)")
        << c.why;
    EXPECT_EQ(result.file, c.paths.size() - 1) << c.why;
    EXPECT_TRUE(image == start) << c.why;
  }
}

TEST(FloppyAdder, AFolderOfTheSameNameIsRefusedEvenWithReplace) {
  std::vector<std::uint8_t> image = diskToTakeFrom();
  giveLongName(image, u"My Songs", 0, 5);
  const std::vector<std::uint8_t> start = image;
  for (const bool replace : {false, true}) {
    const Added a = add(image, batch({{"MY SONGS", 10}}), replace);
    EXPECT_EQ(a.refusal, R"("MY SONGS" is on the disk already, as the directory "My Songs".)") << replace;
    EXPECT_TRUE(image == start) << replace;
  }
}

TEST(FloppyAdder, BuffersTooShortAreRefused) {
  const std::vector<std::uint8_t> start = written(FloppyFormat::Floppy720, batch({{"a.exl", 10}}));
  std::vector<std::uint8_t> image = start;
  const Batch two = batch({{"b.exl", 1}, {"c.exl", 1}});
  const auto files = two.files();
  Workspace w(image.size());
  std::vector<harpfold::ShortName> names(2);
  std::vector<std::uint32_t> replaced(1);
  const auto fewReplaced = harpfold::addToFloppyImage(image, files, kDate, false, w.spans(), names, replaced);
  EXPECT_EQ(floppyWords(fewReplaced), "2 files need 2 names; there is room for 1 name.");
  EXPECT_TRUE(image == start);
  Workspace small(image.size());
  small.names.pop_back();
  EXPECT_EQ(floppyWords(harpfold::readFloppyImage(image, small.spans()).result),
            "The workspace is too small for an image of 737280 bytes.");
}

}  // namespace
