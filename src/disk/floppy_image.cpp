#include "disk/floppy_image.h"

#include <cstring>

namespace harpfold {

namespace {

// ---- Refusal texts: appended into the result's fixed room, cut if full.

struct TextOut {
  std::array<char, kRefusalChars>& text;
  std::size_t length;
};

void append(TextOut& out, std::string_view s) {
  for (char c : s) {
    if (out.length == out.text.size()) return;
    out.text[out.length++] = c;
  }
}

// `n` in decimal, at least `minDigits` long.
struct Decimal {
  std::array<char, 20> digits;
  std::size_t length;
};

Decimal decimal(std::size_t n, std::size_t minDigits = 1) {
  Decimal d{};
  std::array<char, 20> reversed{};
  std::size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count < minDigits && count < reversed.size()) reversed[count++] = '0';
  while (count > 0) d.digits[d.length++] = reversed[--count];
  return d;
}

void appendNumber(TextOut& out, std::size_t n, std::size_t minDigits = 1) {
  const Decimal d = decimal(n, minDigits);
  append(out, std::string_view(d.digits.data(), d.length));
}

void appendCount(TextOut& out, std::size_t n, std::string_view thing) {
  appendNumber(out, n);
  append(out, " ");
  append(out, thing);
  if (n != 1) append(out, "s");
}

// A host name in quotes, cut at a character's start when it is long.
void appendQuotedName(TextOut& out, std::string_view name) {
  append(out, "\"");
  if (name.size() <= kRefusalNameBytes) {
    append(out, name);
  } else {
    // A UTF-8 character has at most three bytes after its first.
    std::size_t cut = kRefusalNameBytes;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80; ++back) --cut;
    append(out, std::string_view(name.data(), cut));
    append(out, "...");
  }
  append(out, "\"");
}

FloppyResult refusal(FloppyOutcome outcome, std::size_t refusedFile) {
  FloppyResult r{};
  r.outcome = outcome;
  r.refusedFile = refusedFile;
  return r;
}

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
  for (char c : s) b.name.text[b.length++] = c;
}

bool nameTaken(std::string_view candidate, std::span<const ShortName> earlier) {
  if (candidate == kVolumeLabel) return true;
  for (const ShortName& n : earlier) {
    if (shortNameText(n) == candidate) return true;
  }
  return false;
}

ShortName shortNameFor(std::string_view hostName, std::span<const ShortName> earlier) {
  const std::size_t dot = hostName.rfind('.');
  const bool hasDot = dot != std::string_view::npos;
  const std::string_view stemPart(hostName.data(), hasDot ? dot : hostName.size());
  const std::string_view extPart =
      hasDot ? std::string_view(hostName.data() + dot + 1, hostName.size() - dot - 1) : std::string_view{};

  std::array<char, kStemChars> stem{};
  std::array<char, kExtensionChars> ext{};
  std::size_t stemLength = shortChars(stemPart, stem);
  std::size_t extLength = shortChars(extPart, ext);
  if (extLength > ext.size()) extLength = ext.size();
  const bool longStem = stemLength > stem.size();
  if (stemLength == 0) {
    stem[0] = kReplacementChar;
    stemLength = 1;
  }
  if (longStem) stemLength = stem.size();

  auto build = [&](std::string_view tail) {
    NameBuilder b;
    const std::size_t keep = stemLength + tail.size() <= stem.size() ? stemLength : stem.size() - tail.size();
    add(b, std::string_view(stem.data(), keep));
    add(b, tail);
    if (extLength != 0) {
      add(b, ".");
      add(b, std::string_view(ext.data(), extLength));
    }
    return b.name;
  };

  if (!longStem) {
    const ShortName plain = build({});
    if (!nameTaken(shortNameText(plain), earlier)) return plain;
  }
  // One pass marks the numbers this name's tails already have; at most
  // earlier.size() + 1 names are taken, so one of the numbers up to
  // earlier.size() + 2 is free.
  auto numbered = [&](std::size_t n) {
    const Decimal number = decimal(n);
    std::array<char, 1 + sizeof number.digits> tail{kNumberedTailMark};
    std::memcpy(tail.data() + 1, number.digits.data(), number.length);
    return build(std::string_view(tail.data(), 1 + number.length));
  };
  std::array<bool, kNumberedTailLimit> used{};
  for (const ShortName& other : earlier) {
    const std::string_view text = shortNameText(other);
    const std::size_t mark = text.rfind(kNumberedTailMark, text.find('.'));
    if (mark == std::string_view::npos) continue;
    std::size_t n = 0;
    for (std::size_t i = mark + 1; i < text.size() && text[i] != '.' && n < used.size(); ++i) {
      n = text[i] >= '0' && text[i] <= '9' ? n * 10 + static_cast<std::size_t>(text[i] - '0') : used.size();
    }
    if (n > 0 && n < used.size() && shortNameText(numbered(n)) == text) used[n] = true;
  }
  std::size_t n = 1;
  while (used[n]) ++n;
  return numbered(n);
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

// Fields laid one after another from a start.
struct Cursor {
  std::span<std::uint8_t> bytes;
  std::size_t at;
};

void putByte(Cursor& c, std::uint8_t v) { c.bytes[c.at++] = v; }
void putWord(Cursor& c, std::uint32_t v) { put16(c.bytes, c.at, v), c.at += 2; }
void putDword(Cursor& c, std::uint32_t v) { put32(c.bytes, c.at, v), c.at += 4; }
void putField(Cursor& c, std::string_view text, std::size_t width) {
  std::memset(c.bytes.data() + c.at, ' ', width);
  putText(c.bytes, c.at, text);
  c.at += width;
}

void putBootSector(std::span<std::uint8_t> sector, const FloppyGeometry& g, FatStamp stamp) {
  std::memcpy(sector.data(), kBootJump.data(), kBootJump.size());
  putText(sector, kOemNameAt, kOemName);
  Cursor c{sector, kBpbAt};
  putWord(c, kSectorBytes);
  putByte(c, g.sectorsPerCluster);
  putWord(c, kReservedSectors);
  putByte(c, kFatCount);
  putWord(c, g.rootEntries);
  putWord(c, g.totalSectors);
  putByte(c, g.media);
  putWord(c, g.sectorsPerFat);
  putWord(c, g.sectorsPerTrack);
  putWord(c, g.heads);
  putDword(c, 0);  // hidden sectors
  putDword(c, 0);  // the 32-bit total, unused below 65536 sectors
  putByte(c, kBiosDriveFloppy);
  putByte(c, 0);
  putByte(c, kExtendedBootSignature);
  putDword(c, (std::uint32_t{stamp.date} << 16) | stamp.time);  // the serial number: the date
  putField(c, kVolumeLabel, kStemChars + kExtensionChars);
  putField(c, kFileSystemType, kFileSystemType.size());
  std::memcpy(sector.data() + c.at, kBootCode.data(), kBootCode.size());
  putText(sector, c.at + kBootCode.size(), kBootMessage);
  std::memcpy(sector.data() + kBootMarkAt, kBootMark.data(), kBootMark.size());
}

std::size_t clustersFor(std::size_t bytes, std::size_t clusterBytes) {
  return bytes / clusterBytes + (bytes % clusterBytes != 0 ? 1 : 0);
}

FloppyResult checkFit(const FloppyGeometry& g, std::span<const FloppyFile> files) {
  const std::size_t maxFiles = g.rootEntries - kLabelEntries;
  std::size_t clustersLeft = clusterCountOf(g);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i == maxFiles) {
      FloppyResult r = refusal(FloppyOutcome::TooManyFiles, i);
      TextOut out{r.refusalText, 0};
      append(out, "Too many files for a ");
      append(out, g.title);
      append(out, " floppy: it holds ");
      appendCount(out, maxFiles, "file");
      append(out, ", and ");
      appendQuotedName(out, files[i].name);
      append(out, " is file ");
      appendNumber(out, i + 1);
      append(out, ".");
      r.refusalLength = out.length;
      return r;
    }
    const std::size_t size = files[i].bytes.size();
    const std::size_t need = clustersFor(size, clusterBytesOf(g));
    if (need > clustersLeft) {
      FloppyResult r = refusal(FloppyOutcome::TooManyBytes, i);
      TextOut out{r.refusalText, 0};
      append(out, "Too many bytes for a ");
      append(out, g.title);
      append(out, " floppy: it holds ");
      appendNumber(out, clusterCountOf(g) * clusterBytesOf(g));
      append(out, " bytes in ");
      appendCount(out, clusterCountOf(g), "cluster");
      append(out, " of ");
      appendNumber(out, clusterBytesOf(g));
      append(out, " bytes, and ");
      appendQuotedName(out, files[i].name);
      append(out, " (");
      appendCount(out, size, "byte");
      append(out, ") needs ");
      appendCount(out, need, "cluster");
      append(out, "; the files before it leave ");
      appendNumber(out, clustersLeft);
      append(out, ".");
      r.refusalLength = out.length;
      return r;
    }
    clustersLeft -= need;
  }
  return refusal(FloppyOutcome::Written, 0);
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
    FloppyResult r = refusal(FloppyOutcome::BufferTooSmall, 0);
    TextOut out{r.refusalText, 0};
    append(out, "A ");
    append(out, g.title);
    append(out, " image of ");
    appendCount(out, files.size(), "file");
    append(out, " needs ");
    appendNumber(out, imageBytesOf(g));
    append(out, " bytes and ");
    appendCount(out, files.size(), "name");
    append(out, "; there is room for ");
    appendNumber(out, image.size());
    append(out, " bytes and ");
    appendCount(out, names.size(), "name");
    append(out, ".");
    r.refusalLength = out.length;
    return r;
  }
  if (!dateFits(date)) {
    FloppyResult r = refusal(FloppyOutcome::DateOutOfRange, 0);
    TextOut out{r.refusalText, 0};
    append(out, "A floppy cannot hold the date ");
    const struct {
      std::size_t value;
      std::size_t digits;
      std::string_view after;
    } fields[] = {{date.year, 4, "-"}, {date.month, 2, "-"},  {date.day, 2, " "},
                  {date.hour, 2, ":"}, {date.minute, 2, ":"}, {date.second, 2, ""}};
    for (const auto& field : fields) {
      appendNumber(out, field.value, field.digits);
      append(out, field.after);
    }
    append(out, ": its dates run from ");
    appendNumber(out, kFirstFatYear);
    append(out, " to ");
    appendNumber(out, kLastFatYear);
    append(out, ".");
    r.refusalLength = out.length;
    return r;
  }
  FloppyResult fit = checkFit(g, files);
  if (fit.outcome != FloppyOutcome::Written) return fit;

  for (std::size_t i = 0; i < files.size(); ++i) names[i] = shortNameFor(files[i].name, names.first(i));

  const std::span<std::uint8_t> disk = image.first(imageBytesOf(g));
  std::memset(disk.data(), 0, disk.size());
  const FatStamp stamp = stampOf(date);
  putBootSector(disk.first(kSectorBytes), g, stamp);

  const std::size_t fatBytes = std::size_t{g.sectorsPerFat} * kSectorBytes;
  const std::span<std::uint8_t> fat = disk.subspan(std::size_t{kReservedSectors} * kSectorBytes, fatBytes);
  const std::span<std::uint8_t> root = disk.subspan(std::size_t{firstRootSectorOf(g)} * kSectorBytes,
                                                    std::size_t{g.rootEntries} * kDirEntryBytes);
  setFatEntry(fat, 0, static_cast<std::uint16_t>(0xF00 | g.media));
  setFatEntry(fat, 1, kEndOfChain);
  putEntry(root.first(kDirEntryBytes), kVolumeLabel, kAttributeVolumeLabel, stamp, 0, 0);

  std::uint32_t next = kFirstCluster;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::span<const std::uint8_t> bytes = files[i].bytes;
    const auto count = static_cast<std::uint32_t>(clustersFor(bytes.size(), clusterBytesOf(g)));
    const std::uint32_t first = count == 0 ? 0 : next;
    for (std::uint32_t c = next; c < next + count; ++c) {
      setFatEntry(fat, c, c + 1 == next + count ? kEndOfChain : static_cast<std::uint16_t>(c + 1));
    }
    if (count != 0) {
      const std::size_t at =
          (firstDataSectorOf(g) + std::size_t{next - kFirstCluster} * g.sectorsPerCluster) *
          std::size_t{kSectorBytes};
      std::memcpy(disk.data() + at, bytes.data(), bytes.size());
    }
    next += count;
    putEntry(root.subspan((kLabelEntries + i) * kDirEntryBytes, kDirEntryBytes), shortNameText(names[i]),
             kAttributeArchive, stamp, first, static_cast<std::uint32_t>(bytes.size()));
  }
  for (std::size_t copy = 1; copy < kFatCount; ++copy) {
    std::memcpy(disk.subspan((kReservedSectors + copy * g.sectorsPerFat) * kSectorBytes).data(), fat.data(),
                fatBytes);
  }

  FloppyResult written = refusal(FloppyOutcome::Written, 0);
  written.imageBytes = disk.size();
  return written;
}

}  // namespace harpfold
