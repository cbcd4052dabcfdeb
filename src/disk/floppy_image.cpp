#include "disk/floppy_image.h"

#include <cstring>

#include "disk/floppy_parts.h"

namespace harpfold {

namespace floppy {

namespace {

// Cut when full. Not inlined: the module is smaller with one copy.
[[gnu::noinline]] void append(FloppyResult& r, std::string_view s) {
  for (char c : s) {
    if (r.refusalLength < r.refusalText.size()) r.refusalText[r.refusalLength++] = c;
  }
}

}  // namespace

FloppyResult refusal(FloppyOutcome outcome, std::string_view pattern,
                     std::initializer_list<std::string_view> texts,
                     std::initializer_list<std::size_t> numbers, std::size_t refusedFile) {
  FloppyResult r{};
  r.outcome = outcome;
  r.refusedFile = refusedFile;
  const auto put = [&r](std::string_view s) { append(r, s); };
  const std::string_view* text = texts.begin();
  const std::size_t* number = numbers.begin();
  std::size_t lastNumber = 0;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    const char c = pattern[at];
    if (c == '#') {
      if (lastNumber != 1) put("s");
    } else if (c == '%' && number != numbers.end()) {
      std::size_t digits = 1;
      if (at + 1 < pattern.size() && pattern[at + 1] >= '2' && pattern[at + 1] <= '9')
        digits = static_cast<std::size_t>(pattern[++at] - '0');
      std::array<char, 20> reversed{};
      std::size_t count = 0;
      std::size_t n = lastNumber = *number++;
      do {
        reversed[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
      } while (n != 0 || count < digits);
      while (count > 0) put({&reversed[--count], 1});
    } else if ((c == '@' || c == '&') && text != texts.end()) {
      std::string_view s = *text++;
      const bool cut = c == '&' && s.size() > kRefusalNameBytes;
      if (cut) {
        // A UTF-8 character has at most three bytes after its first.
        std::size_t end = kRefusalNameBytes;
        for (int back = 0; back < 3 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80; ++back) --end;
        s = {s.data(), end};
      }
      if (c == '&') put("\"");
      put(s);
      if (cut) put("...");
      if (c == '&') put("\"");
    } else {
      put({&pattern[at], 1});
    }
  }
  return r;
}

// Not inlined: the module is smaller with one copy.
[[gnu::noinline]] std::uint32_t fatEntry(std::span<const std::uint8_t> fat, std::uint32_t cluster) {
  const std::uint32_t pair = get16(fat, cluster * 3 / 2);
  return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
}

std::size_t entryNameText(std::span<const std::uint8_t> entry, std::span<char> out) {
  std::size_t length = 0;
  for (std::size_t part = 0; part < 2; ++part) {
    const std::size_t from = part == 0 ? 0 : kStemChars;
    std::size_t end = part == 0 ? kStemChars : kStemChars + kExtensionChars;
    while (end > from && entry[end - 1] == ' ') --end;
    if (part == 1 && end > from) out[length++] = '.';
    const bool lower = (entry[kEntryCaseAt] & (part == 0 ? kLowerCaseStem : kLowerCaseExtension)) != 0;
    for (std::size_t i = from; i < end; ++i) {
      std::uint8_t c = i == 0 && entry[0] == kInitialE5 ? kDeletedEntry : entry[i];
      if (lower && c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c + ('a' - 'A'));
      out[length++] = c >= 0x80 ? kReplacementChar : static_cast<char>(c);
    }
  }
  return length;
}

}  // namespace floppy

namespace {

using floppy::get16;
using floppy::refusal;

// ---- Names.

bool keptAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kNameSpecialChars.find(static_cast<char>(c)) != std::string_view::npos;
}

// A part of a host name as 8.3 characters: as many as `out` holds kept
// in `out`, all of them counted.
std::size_t shortChars(std::string_view part, std::span<char> out) {
  std::size_t count = 0;
  unsigned char previous = 0;
  for (char ch : part) {
    const auto c = static_cast<unsigned char>(ch);
    const bool continues = c >= 0x80 && c <= 0xBF && previous >= 0x80;
    previous = c;
    if (continues) continue;
    const auto upper = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    if (count < out.size()) out[count] = keptAsIs(upper) ? static_cast<char>(upper) : kReplacementChar;
    ++count;
  }
  return count;
}

struct NameBuilder {
  ShortName name{};
  std::size_t length = 0;
};

void add(NameBuilder& b, std::string_view s) {
  std::memcpy(b.name.text.data() + b.length, s.data(), s.size());
  b.length += s.size();
}

bool nameTaken(std::string_view candidate, std::span<const ShortName> earlier) {
  if (candidate == kVolumeLabel) return true;
  for (const ShortName& n : earlier) {
    if (shortNameText(n) == candidate) return true;
  }
  return false;
}

// A host name's stem and extension in 8.3 characters.
struct NameParts {
  std::array<char, kStemChars> stem;
  std::size_t stemLength;
  std::array<char, kExtensionChars> ext;
  std::size_t extLength;
};

// The name of `p` with the numbered tail ~n, or none when n is 0 (n is
// below 1000).
ShortName withTail(const NameParts& p, std::size_t n) {
  std::array<char, 4> tail{kNumberedTailMark};
  std::size_t tailLength = 0;
  if (n != 0) {
    tailLength = 1;
    for (std::size_t scale = n >= 100 ? 100 : n >= 10 ? 10 : 1; scale != 0; scale /= 10)
      tail[tailLength++] = static_cast<char>('0' + n / scale % 10);
  }
  NameBuilder b;
  const std::size_t keep = p.stemLength + tailLength <= kStemChars ? p.stemLength : kStemChars - tailLength;
  add(b, std::string_view(p.stem.data(), keep));
  add(b, std::string_view(tail.data(), tailLength));
  if (p.extLength != 0) {
    add(b, ".");
    add(b, std::string_view(p.ext.data(), p.extLength));
  }
  return b.name;
}

ShortName shortNameFor(std::string_view hostName, std::span<const ShortName> earlier) {
  const std::size_t dot = hostName.rfind('.');
  const bool hasDot = dot != std::string_view::npos;
  const std::string_view stemPart(hostName.data(), hasDot ? dot : hostName.size());
  const std::string_view extPart =
      hasDot ? std::string_view(hostName.data() + dot + 1, hostName.size() - dot - 1) : std::string_view{};

  NameParts p{};
  p.stemLength = shortChars(stemPart, p.stem);
  p.extLength = shortChars(extPart, p.ext);
  if (p.extLength > kExtensionChars) p.extLength = kExtensionChars;
  const bool longStem = p.stemLength > kStemChars;
  if (p.stemLength == 0) {
    p.stem[0] = kReplacementChar;
    p.stemLength = 1;
  }
  if (longStem) p.stemLength = kStemChars;

  if (!longStem) {
    const ShortName plain = withTail(p, 0);
    if (!nameTaken(shortNameText(plain), earlier)) return plain;
  }
  // One pass marks the numbers this name's tails already have; at most
  // earlier.size() + 1 names are taken, so one of the numbers up to
  // earlier.size() + 2 is free.
  std::array<bool, kNumberedTailLimit> used{};
  for (const ShortName& other : earlier) {
    const std::string_view text = shortNameText(other);
    const std::size_t mark = text.rfind(kNumberedTailMark, text.find('.'));
    if (mark == std::string_view::npos) continue;
    std::size_t n = 0;
    for (std::size_t i = mark + 1; i < text.size() && text[i] != '.' && n < used.size(); ++i) {
      n = text[i] >= '0' && text[i] <= '9' ? n * 10 + static_cast<std::size_t>(text[i] - '0') : used.size();
    }
    if (n > 0 && n < used.size() && shortNameText(withTail(p, n)) == text) used[n] = true;
  }
  std::size_t n = 1;
  while (used[n]) ++n;
  return withTail(p, n);
}

// ---- The image.

void put16(std::span<std::uint8_t> at, std::size_t offset, std::uint32_t v) {
  at[offset] = static_cast<std::uint8_t>(v & 0xFF);
  at[offset + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void put32(std::span<std::uint8_t> at, std::size_t offset, std::uint32_t v) {
  put16(at, offset, v & 0xFFFF);
  put16(at, offset + 2, v >> 16);
}

void putText(std::span<std::uint8_t> at, std::size_t offset, std::string_view text) {
  std::memcpy(at.data() + offset, text.data(), text.size());
}

void setFatEntry(std::span<std::uint8_t> fat, std::uint32_t cluster, std::uint16_t value) {
  const std::size_t at = cluster * 3 / 2;
  if (cluster % 2 == 0) {
    fat[at] = static_cast<std::uint8_t>(value & 0xFF);
    fat[at + 1] = static_cast<std::uint8_t>((fat[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
  } else {
    fat[at] = static_cast<std::uint8_t>((fat[at] & 0x0F) | ((value & 0x0F) << 4));
    fat[at + 1] = static_cast<std::uint8_t>((value >> 4) & 0xFF);
  }
}

struct FatStamp {
  std::uint16_t date;
  std::uint16_t time;
  std::uint8_t hundredths;  // beyond the two-second step of `time`
};

FatStamp stampOf(const FloppyDate& d) {
  return {static_cast<std::uint16_t>(((d.year - kFirstFatYear) << 9) | (d.month << 5) | d.day),
          static_cast<std::uint16_t>((d.hour << 11) | (d.minute << 5) | (d.second / 2)),
          static_cast<std::uint8_t>(d.second % 2 * 100)};
}

bool dateFits(const FloppyDate& d) {
  return d.year >= kFirstFatYear && d.year <= kLastFatYear && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= 31 && d.hour <= 23 && d.minute <= 59 && d.second <= 59;
}

// The 11 blank-padded bytes of a directory entry's name.
void putEntryName(std::span<std::uint8_t> entry, std::string_view name) {
  std::memset(entry.data(), ' ', kStemChars + kExtensionChars);
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    putText(entry, 0, name);
  } else {
    putText(entry, 0, std::string_view(name.data(), dot));
    putText(entry, kStemChars, std::string_view(name.data() + dot + 1, name.size() - dot - 1));
  }
}

void putEntry(std::span<std::uint8_t> entry, std::string_view name, std::uint8_t attribute, FatStamp stamp,
              std::uint32_t cluster, std::uint32_t size) {
  std::memset(entry.data(), 0, kDirEntryBytes);  // an entry reused keeps nothing of the one before
  putEntryName(entry, name);
  entry[kEntryAttributeAt] = attribute;
  entry[kEntryCreateHundredthsAt] = stamp.hundredths;
  put16(entry, kEntryCreateTimeAt, stamp.time);
  put16(entry, kEntryCreateDateAt, stamp.date);
  put16(entry, kEntryAccessDateAt, stamp.date);
  put16(entry, kEntryTimeAt, stamp.time);
  put16(entry, kEntryDateAt, stamp.date);
  put16(entry, kEntryClusterAt, cluster);
  put32(entry, kEntrySizeAt, size);
}

// Fields laid one after another from a start, when compiling.
struct Cursor {
  std::array<std::uint8_t, kBootCodeAt>& bytes;
  std::size_t at;
};

constexpr void putBytes(Cursor& c, std::uint32_t v, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) c.bytes[c.at++] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}
constexpr void putField(Cursor& c, std::string_view text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    c.bytes[c.at++] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
}

// A format's boot sector up to its code: the jump, the OEM name, the BIOS
// parameter block and the extended boot record, the serial number 0.
constexpr std::array<std::uint8_t, kBootCodeAt> bootStart(const FloppyGeometry& g) {
  std::array<std::uint8_t, kBootCodeAt> bytes{};
  Cursor c{bytes, 0};
  for (std::uint8_t b : kBootJump) putBytes(c, b, 1);
  putField(c, kOemName, kBpbAt - kOemNameAt);
  putBytes(c, kSectorBytes, 2);
  putBytes(c, g.sectorsPerCluster, 1);
  putBytes(c, kReservedSectors, 2);
  putBytes(c, kFatCount, 1);
  putBytes(c, g.rootEntries, 2);
  putBytes(c, g.totalSectors, 2);
  putBytes(c, g.media, 1);
  putBytes(c, g.sectorsPerFat, 2);
  putBytes(c, g.sectorsPerTrack, 2);
  putBytes(c, g.heads, 2);
  putBytes(c, 0, 4);  // hidden sectors
  putBytes(c, 0, 4);  // the 32-bit total, unused below 65536 sectors
  putBytes(c, kBiosDriveFloppy, 1);
  putBytes(c, 0, 1);
  putBytes(c, kExtendedBootSignature, 1);
  putBytes(c, 0, 4);  // the serial number, put when writing
  putField(c, kVolumeLabel, kStemChars + kExtensionChars);
  putField(c, kFileSystemType, kFileSystemType.size());
  return bytes;
}
constexpr std::size_t kSerialAt = 39;
inline constexpr std::array<std::uint8_t, kBootCodeAt> kBootStart1440 = bootStart(kFloppy1440);
inline constexpr std::array<std::uint8_t, kBootCodeAt> kBootStart720 = bootStart(kFloppy720);
static_assert(kBootStart1440[kSerialAt - 1] == kExtendedBootSignature);

void putBootSector(std::span<std::uint8_t> sector, FloppyFormat format, FatStamp stamp) {
  const auto& start = format == FloppyFormat::Floppy720 ? kBootStart720 : kBootStart1440;
  std::memcpy(sector.data(), start.data(), start.size());
  put32(sector, kSerialAt, (std::uint32_t{stamp.date} << 16) | stamp.time);  // the serial number: the date
  std::memcpy(sector.data() + kBootCodeAt, kBootCode.data(), kBootCode.size());
  putText(sector, kBootCodeAt + kBootCode.size(), kBootMessage);
  std::memcpy(sector.data() + kBootMarkAt, kBootMark.data(), kBootMark.size());
}

std::size_t clustersFor(std::size_t bytes, std::size_t clusterBytes) {
  return bytes / clusterBytes + (bytes % clusterBytes != 0 ? 1 : 0);
}

FloppyResult written(std::size_t imageBytes) {
  FloppyResult r{};
  r.outcome = FloppyOutcome::Written;
  r.imageBytes = imageBytes;
  return r;
}

// Whether `files` fit in `freeEntries` root entries and `freeClusters`;
// `adding` words the refusal for a disk that holds files already.
FloppyResult checkFit(std::string_view title, const FloppyVolume& v, std::span<const FloppyFile> files,
                      std::size_t freeEntries, std::size_t freeClusters, bool adding) {
  const std::string_view more = adding ? "more " : "";
  const std::size_t room = adding ? freeClusters : v.clusterCount;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i == freeEntries) {
      return refusal(FloppyOutcome::TooManyFiles,
                     "Too many files for a @ floppy: it holds % @file#, and & is file %.",
                     {title, more, files[i].name}, {freeEntries, i + 1}, i);
    }
    const std::size_t size = files[i].bytes.size();
    const std::size_t need = clustersFor(size, v.clusterBytes);
    if (need > freeClusters) {
      return refusal(
          FloppyOutcome::TooManyBytes,
          "Too many bytes for a @ floppy: it holds % @bytes in % cluster# of % bytes, and & (% byte#) "
          "needs % cluster#; the files before it leave %.",
          {title, more, files[i].name},
          {room * v.clusterBytes, room, v.clusterBytes, size, need, freeClusters}, i);
    }
    freeClusters -= need;
  }
  return written(0);
}

FloppyResult dateRefusal(const FloppyDate& date) {
  return refusal(
      FloppyOutcome::DateOutOfRange,
      "A floppy cannot hold the date %4-%2-%2 %2:%2:%2: its dates run from % to %.", {},
      {date.year, date.month, date.day, date.hour, date.minute, date.second, kFirstFatYear, kLastFatYear});
}

// Puts `files` into the first free clusters and the first free root
// entries of `disk`, and makes every FAT the first one; the room is there.
void placeFiles(std::span<std::uint8_t> disk, const FloppyVolume& v, std::span<const FloppyFile> files,
                std::span<const ShortName> names, FatStamp stamp) {
  const std::span<std::uint8_t> fat = disk.subspan(v.fatAt, v.fatBytes);
  const std::uint32_t end = kFirstCluster + v.clusterCount;
  std::uint32_t cluster = kFirstCluster;
  std::size_t entry = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::span<const std::uint8_t> bytes = files[i].bytes;
    std::uint32_t first = 0;
    std::uint32_t previous = 0;
    for (std::size_t done = 0; done < bytes.size(); done += v.clusterBytes) {
      while (cluster < end && floppy::fatEntry(fat, cluster) != kFreeCluster) ++cluster;
      if (cluster == end) return;  // the room was checked: never here
      if (previous == 0) {
        first = cluster;
      } else {
        setFatEntry(fat, previous, static_cast<std::uint16_t>(cluster));
      }
      setFatEntry(fat, cluster, kEndOfChain);
      const std::span<std::uint8_t> to =
          disk.subspan(v.dataAt + (cluster - kFirstCluster) * v.clusterBytes, v.clusterBytes);
      const std::size_t count = bytes.size() - done < v.clusterBytes ? bytes.size() - done : v.clusterBytes;
      std::memcpy(to.data(), bytes.data() + done, count);
      std::memset(to.data() + count, 0, v.clusterBytes - count);
      previous = cluster++;
    }
    while (entry < v.rootEntries && disk[v.rootAt + entry * kDirEntryBytes] != kEndOfDirectory &&
           disk[v.rootAt + entry * kDirEntryBytes] != kDeletedEntry)
      ++entry;
    if (entry == v.rootEntries) return;  // the room was checked: never here
    putEntry(disk.subspan(v.rootAt + entry++ * kDirEntryBytes, kDirEntryBytes), shortNameText(names[i]),
             kAttributeArchive, stamp, first, static_cast<std::uint32_t>(bytes.size()));
  }
  for (std::uint32_t copy = 1; copy < v.fatCount; ++copy)
    std::memcpy(disk.data() + v.fatAt + copy * v.fatBytes, fat.data(), v.fatBytes);
}

// A new disk's layout.
FloppyVolume volumeOf(FloppyFormat format) {
  const FloppyGeometry& g = floppyGeometry(format);
  return {format,
          std::uint32_t{kReservedSectors} * kSectorBytes,
          std::uint32_t{g.sectorsPerFat} * kSectorBytes,
          kFatCount,
          firstRootSectorOf(g) * kSectorBytes,
          g.rootEntries,
          firstDataSectorOf(g) * kSectorBytes,
          static_cast<std::uint32_t>(clusterBytesOf(g)),
          clusterCountOf(g)};
}

// The root entry of a file or directory named `name`, or entryCount.
std::size_t inRoot(std::span<const std::uint8_t> image, const FloppyListing& listing,
                   const FloppyWorkspace& w, std::string_view name) {
  std::array<std::uint8_t, kDirEntryBytes> wanted{};
  putEntryName(wanted, name);
  std::size_t i = 0;
  for (; i < listing.entryCount && w.entries[i].parent == kInRoot; ++i) {
    const std::size_t at = listing.volume.rootAt + w.entries[i].slot * kDirEntryBytes;
    if (std::memcmp(image.data() + at, wanted.data(), kStemChars + kExtensionChars) == 0) return i;
  }
  return listing.entryCount;
}

}  // namespace

std::string_view shortNameText(const ShortName& name) {
  std::size_t length = 0;
  while (length < name.text.size() && name.text[length] != '\0') ++length;
  return {name.text.data(), length};
}

std::string_view refusalText(const FloppyResult& result) {
  return {result.refusalText.data(), result.refusalLength};
}

std::size_t floppyImageBytes(FloppyFormat format) { return imageBytesOf(floppyGeometry(format)); }

FloppyResult writeFloppyImage(FloppyFormat format, std::span<const FloppyFile> files, const FloppyDate& date,
                              std::span<std::uint8_t> image, std::span<ShortName> names) {
  const FloppyGeometry& g = floppyGeometry(format);
  if (image.size() < imageBytesOf(g) || names.size() < files.size()) {
    return refusal(FloppyOutcome::BufferTooSmall,
                   "A @ image of % file# needs % bytes and % name#; there is room for % bytes and % name#.",
                   {g.title}, {files.size(), imageBytesOf(g), files.size(), image.size(), names.size()});
  }
  if (!dateFits(date)) return dateRefusal(date);
  const FloppyVolume v = volumeOf(format);
  FloppyResult fit = checkFit(g.title, v, files, g.rootEntries - kLabelEntries, v.clusterCount, false);
  if (fit.outcome != FloppyOutcome::Written) return fit;

  for (std::size_t i = 0; i < files.size(); ++i) names[i] = shortNameFor(files[i].name, names.first(i));

  const std::span<std::uint8_t> disk = image.first(imageBytesOf(g));
  std::memset(disk.data(), 0, disk.size());
  const FatStamp stamp = stampOf(date);
  putBootSector(disk.first(kSectorBytes), format, stamp);
  const std::span<std::uint8_t> fat = disk.subspan(v.fatAt, v.fatBytes);
  setFatEntry(fat, 0, static_cast<std::uint16_t>(0xF00 | g.media));
  setFatEntry(fat, 1, kEndOfChain);
  putEntry(disk.subspan(v.rootAt, kDirEntryBytes), kVolumeLabel, kAttributeVolumeLabel, stamp, 0, 0);
  placeFiles(disk, v, files, names, stamp);
  return written(disk.size());
}

FloppyResult addToFloppyImage(std::span<std::uint8_t> image, std::span<const FloppyFile> files,
                              const FloppyDate& date, bool replace, const FloppyWorkspace& workspace,
                              std::span<ShortName> names) {
  const FloppyListing listing = readFloppyImage(image, workspace);
  if (listing.result.outcome != FloppyOutcome::Written) return listing.result;
  if (names.size() < files.size()) {
    return refusal(FloppyOutcome::BufferTooSmall, "% file# need % name#; there is room for % name#.", {},
                   {files.size(), files.size(), names.size()});
  }
  if (!dateFits(date)) return dateRefusal(date);
  const FloppyVolume& v = listing.volume;

  // Free root entries: deleted ones, and every one from the directory's end.
  std::size_t freeEntries = 0;
  std::size_t endAt = v.rootEntries;
  for (std::size_t e = 0; e < v.rootEntries; ++e) {
    const std::uint8_t first = image[v.rootAt + e * kDirEntryBytes];
    if (first == kEndOfDirectory && endAt == v.rootEntries) endAt = e;
    if (first == kDeletedEntry || e >= endAt) ++freeEntries;
  }
  std::size_t freeClusters = listing.freeClusters;
  for (std::size_t i = 0; i < files.size(); ++i) {
    names[i] = shortNameFor(files[i].name, names.first(i));
    const std::size_t old = inRoot(image, listing, workspace, shortNameText(names[i]));
    if (old == listing.entryCount) continue;
    const FloppyEntry& e = workspace.entries[old];
    const bool directory = (e.attributes & kAttributeDirectory) != 0;
    if (directory || !replace) {
      return refusal(FloppyOutcome::NameTaken, "& would be named @, which is @.",
                     {files[i].name, shortNameText(names[i]),
                      directory ? "a directory on the disk" : "on the disk already"},
                     {}, i);
    }
    freeEntries += 1u + e.longNameSlots;
    freeClusters += e.clusters;
  }
  const std::string_view title = floppyGeometry(v.format).title;
  FloppyResult fit = checkFit(title, v, files, freeEntries, freeClusters, true);
  if (fit.outcome != FloppyOutcome::Written) return fit;

  // The files replaced go first: their entries, long names and clusters.
  const std::span<std::uint8_t> fat = image.subspan(v.fatAt, v.fatBytes);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::size_t old = inRoot(image, listing, workspace, shortNameText(names[i]));
    if (old == listing.entryCount) continue;
    const FloppyEntry& e = workspace.entries[old];
    for (std::size_t k = 0; k <= e.longNameSlots; ++k)
      image[v.rootAt + (e.slot - k) * kDirEntryBytes] = kDeletedEntry;
    std::uint32_t cluster = e.firstCluster;
    for (std::size_t k = 0; k < e.clusters; ++k) {
      const std::uint32_t next = floppy::fatEntry(fat, cluster);
      setFatEntry(fat, cluster, kFreeCluster);
      cluster = next;
    }
  }
  std::memset(image.data() + v.rootAt + endAt * kDirEntryBytes, 0, (v.rootEntries - endAt) * kDirEntryBytes);
  placeFiles(image, v, files, names, stampOf(date));
  return written(image.size());
}

}  // namespace harpfold
