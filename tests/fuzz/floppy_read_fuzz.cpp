// Fuzzed images through the floppy image reader, and batches added to the
// ones it reads.
//
// An image is raw bytes, or one made here (any FAT12 layout a boot sector
// can describe, subdirectories, long names good and bad, deleted entries,
// files in scattered clusters) and then damaged at a few places. The reader
// runs in a workspace of exactly the size it asks for, so a write past it
// is a sanitizer's finding; it must accept exactly the images the model
// reads (floppy_model.h, shared with the writer's target) and list what
// the model lists. An image it reads gets a fuzzed batch added: the outcome
// is the one the model expects, a refusal leaves the image as it was, and
// an image added to reads back with every old file, every new one, and
// nothing else changed. Then a fuzzed choice of its paths is taken off:
// the outcome the model expects (a path it lists for more than one entry
// refused, names that list alike being made often), and after it an image
// the model reads with every entry not chosen as it was, the chosen ones'
// entries marked deleted and their clusters free, no byte else changed, no
// cluster lost.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "../disk/floppy_workspace.h"
#include "disk/floppy_image.h"
#include "floppy_model.h"

namespace {

using harpfold::FloppyFlaw;
using harpfold::FloppyOutcome;

void put16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v), b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// ------------------------------------------------------------ the images

struct Maker {
  std::vector<std::uint8_t> img;
  unsigned fatAt, fatBytes, fats, rootAt, rootEntries, dataAt, clusterBytes, clusters;
  void setFat(unsigned c, unsigned v) {
    for (unsigned f = 0; f < fats; ++f) {
      const std::size_t at = fatAt + f * fatBytes + c * 3 / 2;
      const unsigned pair = model::u16(img, at);
      put16(img, at, c % 2 ? (pair & 0x000F) | v << 4 : (pair & 0xF000) | v);
    }
  }
  unsigned fat(unsigned c) const {
    const unsigned pair = model::u16(img, fatAt + c * 3 / 2);
    return c % 2 ? pair >> 4 : pair & 0xFFF;
  }
  // `count` free clusters, the first free ones or any, chained; 0 when full.
  unsigned chain(FuzzedDataProvider& in, unsigned count, bool scattered) {
    std::vector<unsigned> picked;
    for (unsigned c = 2; c < clusters + 2 && picked.size() < count; ++c)
      if (fat(c) == 0 && (!scattered || in.ConsumeBool())) picked.push_back(c);
    if (picked.size() < count) return 0;
    for (std::size_t k = 0; k < picked.size(); ++k)
      setFat(picked[k], k + 1 < picked.size() ? picked[k + 1] : 0xFFF);
    return picked.empty() ? 0 : picked[0];
  }
};

struct Dir {
  std::vector<std::size_t> slots;  // where its entries go
  std::size_t used;
};

void makeEntry(Maker& m, std::size_t at, const std::string& name11, unsigned attr, unsigned first,
               unsigned size, FuzzedDataProvider& in) {
  for (std::size_t i = 0; i < 11; ++i) m.img[at + i] = static_cast<std::uint8_t>(name11[i]);
  m.img[at + 11] = static_cast<std::uint8_t>(attr);
  m.img[at + 12] = in.ConsumeIntegralInRange<std::uint8_t>(0, 3) == 0 ? 0x18 : 0;
  put16(m.img, at + 22, in.ConsumeIntegral<std::uint16_t>());
  put16(m.img, at + 24, in.ConsumeIntegral<std::uint16_t>());
  put16(m.img, at + 26, first);
  put16(m.img, at + 28, size & 0xFFFF), put16(m.img, at + 30, size >> 16);
}

std::vector<std::uint8_t> madeImage(FuzzedDataProvider& in) {
  Maker m{};
  const bool big = in.ConsumeBool();
  const unsigned total = big ? 2880 : 1440;
  m.img.assign(total * 512u, 0);
  const unsigned spc = 1u << in.ConsumeIntegralInRange<unsigned>(0, 3);
  const unsigned reserved = in.ConsumeIntegralInRange<unsigned>(1, 3);
  m.fats = in.ConsumeIntegralInRange<unsigned>(1, 3);
  m.rootEntries = in.PickValueInArray({16u, 112u, 224u, 240u, 512u});
  unsigned perFat = 1;
  for (;; ++perFat) {
    const unsigned data = reserved + m.fats * perFat + (m.rootEntries * 32 + 511) / 512;
    m.clusters = (total - data) / spc;
    if ((m.clusters + 2) * 3 / 2 + 1 <= perFat * 512) break;
  }
  m.fatAt = reserved * 512, m.fatBytes = perFat * 512;
  m.rootAt = m.fatAt + m.fats * m.fatBytes;
  m.dataAt = m.rootAt + (m.rootEntries * 32 + 511) / 512 * 512;
  m.clusterBytes = spc * 512;
  m.img[0] = 0xEB, m.img[1] = 0x3C, m.img[2] = 0x90;
  put16(m.img, 11, 512), m.img[13] = static_cast<std::uint8_t>(spc), put16(m.img, 14, reserved);
  m.img[16] = static_cast<std::uint8_t>(m.fats), put16(m.img, 17, m.rootEntries);
  put16(m.img, 19, total), m.img[21] = 0xF0, put16(m.img, 22, perFat);
  m.img[510] = 0x55, m.img[511] = 0xAA;
  m.setFat(0, 0xFF0), m.setFat(1, 0xFFF);

  std::vector<Dir> dirs(1);
  for (unsigned s = 0; s < m.rootEntries; ++s) dirs[0].slots.push_back(m.rootAt + s * 32);
  // The last three list alike (a byte from 0x80 up shows as _) and are
  // kept as they are.
  static const char* const kNames[] = {
      "SONG    EXL",
      "A          ",
      "README     ",
      "SONGS      ",
      "HARPFOLD   ",
      "X       EXL",
      "MY_FIR~1EXL",
      "\x05"
      "BC     EXL",
      "_1      EXL",
      "\x8E"
      "1      EXL",
      "\x99"
      "1      EXL",
  };
  constexpr std::size_t kFirstAlike = std::size(kNames) - 3;
  std::vector<std::size_t> made;  // the 8.3 entries, to damage
  const unsigned count = in.ConsumeIntegralInRange<unsigned>(0, 40);
  for (unsigned k = 0; k < count && in.remaining_bytes() > 0; ++k) {
    Dir& d = dirs[in.ConsumeIntegralInRange<std::size_t>(0, dirs.size() - 1)];
    const int kind = in.ConsumeIntegralInRange<int>(0, 6);
    const unsigned longParts = kind == 5 ? in.ConsumeIntegralInRange<unsigned>(1, 3) : 0;
    if (d.used + longParts + 1 > d.slots.size()) continue;
    const std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1);
    std::string name = kNames[pick];
    const std::size_t letterAt = in.ConsumeIntegralInRange<std::size_t>(0, 7);
    if (pick < kFirstAlike) name[letterAt] = static_cast<char>('A' + k % 26);
    unsigned sum = 0;
    for (char c : name) sum = (((sum & 1) << 7) + (sum >> 1) + static_cast<unsigned char>(c)) & 0xFF;
    for (unsigned p = longParts; p > 0; --p) {  // the last part first
      const std::size_t at = d.slots[d.used++];
      m.img[at] = static_cast<std::uint8_t>(p | (p == longParts ? 0x40 : 0));
      m.img[at + 11] = 0x0F;
      m.img[at + 13] = static_cast<std::uint8_t>(in.ConsumeIntegralInRange<int>(0, 7) == 0 ? sum + 1 : sum);
      static const std::size_t unitAt[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
      for (std::size_t u : unitAt)
        put16(m.img, at + u, in.PickValueInArray({0x41u, 0xE9u, 0x20u, 0xD83Cu, 0xDFB9u, 0u, 0xFFFFu}));
    }
    const std::size_t at = d.slots[d.used++];
    made.push_back(at);
    if (kind == 6) {  // a deleted file
      makeEntry(m, at, name, 0x20, in.ConsumeIntegralInRange<unsigned>(0, 5), 100, in);
      m.img[at] = 0xE5;
    } else if (kind == 4 && dirs.size() < 6) {  // a directory, with . and ..
      const unsigned first = m.chain(in, in.ConsumeIntegralInRange<unsigned>(1, 2), in.ConsumeBool());
      if (first == 0) continue;
      makeEntry(m, at, name, 0x10, first, 0, in);
      Dir sub{{}, 2};
      for (unsigned c = first;; c = m.fat(c)) {
        for (unsigned s = 0; s < m.clusterBytes / 32; ++s)
          sub.slots.push_back(m.dataAt + (c - 2) * m.clusterBytes + s * 32);
        if (m.fat(c) >= 0xFF8) break;
      }
      makeEntry(m, sub.slots[0], ".          ", 0x10, first, 0, in);
      makeEntry(m, sub.slots[1], "..         ", 0x10, 0, 0, in);
      dirs.push_back(sub);
    } else if (kind == 3 && &d == &dirs[0]) {
      makeEntry(m, at, "MY LABEL   ", 0x08, 0, 0, in);
    } else {
      const unsigned size = in.ConsumeIntegralInRange<unsigned>(0, 6 * m.clusterBytes);
      const unsigned need = (size + m.clusterBytes - 1) / m.clusterBytes;
      const unsigned first = m.chain(in, need, in.ConsumeBool());
      if (need != 0 && first == 0) continue;
      makeEntry(m, at, name, 0x20, first, size, in);
      unsigned c = first;
      for (unsigned done = 0; done < size; done += m.clusterBytes, c = m.fat(c))
        for (unsigned b = 0; b < m.clusterBytes; ++b)
          m.img[m.dataAt + (c - 2) * m.clusterBytes + b] = static_cast<std::uint8_t>(c * 13 + b);
    }
  }
  // Damage: a few bytes where the layout is, or anywhere; an entry's first
  // cluster or size, a FAT entry.
  const unsigned damage = in.ConsumeIntegralInRange<unsigned>(0, 4);
  for (unsigned k = 0; k < damage; ++k) {
    const unsigned small =
        in.PickValueInArray({0u, 1u, 2u, 3u, 0xFF7u, 0xFFFu, m.clusters + 1, m.clusters + 2,
                             in.ConsumeIntegralInRange<unsigned>(0, m.clusters + 2)});
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        if (!made.empty())
          put16(m.img, made[in.ConsumeIntegralInRange<std::size_t>(0, made.size() - 1)] + 26, small);
        break;
      case 1:
        if (!made.empty())
          put16(m.img, made[in.ConsumeIntegralInRange<std::size_t>(0, made.size() - 1)] + 28,
                in.ConsumeIntegralInRange<unsigned>(0, 8 * m.clusterBytes));
        break;
      case 2: m.setFat(in.ConsumeIntegralInRange<unsigned>(2, m.clusters + 1), small); break;
      default: {
        const std::size_t region[][2] = {{0, 64},
                                         {m.fatAt, m.fatAt + 64},
                                         {m.rootAt, m.rootAt + 32 * 24},
                                         {m.dataAt, m.dataAt + 4 * m.clusterBytes},
                                         {0, m.img.size()}};
        const auto& r = region[in.ConsumeIntegralInRange<std::size_t>(0, std::size(region) - 1)];
        m.img[in.ConsumeIntegralInRange<std::size_t>(r[0], r[1] - 1)] = in.PickValueInArray<std::uint8_t>(
            {0x00, 0xFF, 0xE5, 0x0F, 0x10, 0x02, 0x03, 0x40, 0x41, in.ConsumeIntegral<std::uint8_t>()});
      }
    }
  }
  return m.img;
}

std::vector<std::uint8_t> imageFrom(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange<int>(0, 7) != 0) return madeImage(in);
  // Raw bytes over a size, now and then after a standard boot sector.
  std::vector<std::uint8_t> img(in.PickValueInArray({737280u, 1474560u, 737279u, 512u}));
  static const std::uint8_t kBoot[] = {0xEB, 0x3C, 0x90, 'M',  'S',  'D',  'O',  'S',
                                       '5',  '.',  '0',  0x00, 0x02, 0x02, 0x01, 0x00,
                                       0x02, 0x70, 0x00, 0xA0, 0x05, 0xF9, 0x03, 0x00};
  std::size_t at = 0;
  if (in.ConsumeBool() && img.size() == 737280) {
    for (; at < sizeof kBoot; ++at) img[at] = kBoot[at];
  }
  const std::vector<std::uint8_t> raw = in.ConsumeBytes<std::uint8_t>(in.remaining_bytes());
  for (std::size_t k = 0; k < raw.size() && at < img.size(); ++k) img[at++] = raw[k];
  return img;
}

// ------------------------------------------------------------ reading

using Workspace = harpfold::testing::FloppyBuffers;

// Workspaces of exactly the size asked for, kept from input to input (a
// fresh one costs more than the reading).
Workspace& workspaceFor(std::size_t imageBytes, bool withContents) {
  static std::map<std::pair<std::size_t, bool>, Workspace> kept;
  return kept.try_emplace({imageBytes, withContents}, imageBytes, withContents).first->second;
}

// Reads `img` and checks the listing against the model's; the model's.
model::Disk checkRead(const std::vector<std::uint8_t>& img, bool withContents) {
  const model::Disk d = model::read(img);
  Workspace& w = workspaceFor(img.size(), withContents);
  const harpfold::FloppyListing l = harpfold::readFloppyImage(img, w.spans());
  REQUIRE((l.result.outcome == FloppyOutcome::Done) == d.readable,
          std::string(d.readable ? "refused an image the model reads: flaw "
                                 : "read an image the model refuses") +
              (d.readable ? std::to_string(static_cast<int>(l.result.flaw)) : ""));
  if (!d.readable) {
    REQUIRE(l.result.outcome == FloppyOutcome::NotReadable && l.result.flaw != harpfold::FloppyFlaw::None,
            "a refusal of another kind or without its flaw");
    return d;
  }
  REQUIRE(l.entryCount == d.entries.size(), "lists " + std::to_string(l.entryCount) + " entries, the model " +
                                                std::to_string(d.entries.size()));
  REQUIRE(std::string(l.label.data(), l.labelLength) == d.label, "the label");
  REQUIRE(l.freeClusters == d.freeClusters && l.volume.clusterCount == d.clusters, "the free clusters");
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < l.entryCount; ++i) {
    const harpfold::FloppyEntry& e = w.entries[i];
    const model::Entry& m = d.entries[i];
    const int parent = e.parent == harpfold::kInRoot ? -1 : static_cast<int>(e.parent);
    std::string path(&w.names[e.nameAt], e.nameLength);
    if (parent != -1) path = paths[static_cast<std::size_t>(parent)] + "/" + path;
    paths.push_back(path);
    const std::string where = "entry " + std::to_string(i) + " (" + m.path + ") ";
    REQUIRE(path == m.path, where + "is listed as " + path);
    REQUIRE(parent == m.parent && e.slot == m.slot && e.longNameSlots == m.longNameSlots, where + "place");
    REQUIRE(e.attributes == m.attributes && e.size == m.size && e.firstCluster == m.first &&
                e.clusters == m.clusters,
            where + "fields");
    const harpfold::FloppyDate& date = e.date;
    REQUIRE(date.year == 1980 + (m.date >> 9) && date.month == ((m.date >> 5) & 15) &&
                date.day == (m.date & 31) && date.hour == (m.time >> 11) &&
                date.minute == ((m.time >> 5) & 63) && date.second == (m.time & 31) * 2,
            where + "date");
    if (withContents)
      REQUIRE(std::equal(m.bytes.begin(), m.bytes.end(), w.contents.begin() + e.contentAt) &&
                  m.bytes.size() == e.size,
              where + "bytes");
  }
  return d;
}

// ------------------------------------------------------------ adding

// The 8.3 names the root's entries hold (files', directories', labels'),
// as "SONG.EXL", up to the directory's end.
std::multiset<std::string> rootNames(const model::Disk& d, const std::vector<std::uint8_t>& img) {
  std::multiset<std::string> names;
  for (std::size_t s = 0; s < d.rootEntries; ++s) {
    const std::size_t e = d.rootAt + s * 32;
    if (img[e] == 0) break;
    if (img[e] == 0xE5 || (img[e + 11] & 0x3F) == 0x0F) continue;
    std::string stem(reinterpret_cast<const char*>(&img[e]), 8),
        ext(reinterpret_cast<const char*>(&img[e + 8]), 3);
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    names.insert(ext.empty() ? stem : stem + "." + ext);
  }
  return names;
}

struct Expected {
  FloppyOutcome outcome;
  FloppyFlaw flaw;
  std::size_t file;
  std::vector<std::string> names;
  std::vector<int> replaced;  // the model entry each file replaces, or -1
};

// What adding `hosts` must do, by the rule: a root file or directory of
// the same name (its 8.3 name the file's own untailed one, or its long
// name the file's name in any case) is refused, or with `replace` (a file)
// deleted first; each new name is chosen against the root's names but the
// replaced ones, and the batch's earlier names.
Expected expectedAdd(const model::Disk& d, const std::vector<std::uint8_t>& img,
                     const std::vector<std::string>& hosts, const std::vector<std::size_t>& sizes,
                     bool replace) {
  Expected x{FloppyOutcome::Done, FloppyFlaw::None, 0, {}, std::vector<int>(hosts.size(), -1)};
  std::size_t freeEntries = 0, end = d.rootEntries;
  for (std::size_t s = 0; s < d.rootEntries; ++s) {
    const std::uint8_t first = img[d.rootAt + s * 32];
    if (first == 0 && end == d.rootEntries) end = s;
    freeEntries += first == 0xE5 || s >= end;
  }
  std::size_t freeClusters = d.freeClusters;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const model::Own own = model::ownName(hosts[i]);
    for (std::size_t k = 0; k < d.entries.size() && d.entries[k].parent == -1; ++k) {
      if (std::count(x.replaced.begin(), x.replaced.end(), static_cast<int>(k))) continue;
      const model::Entry& e = d.entries[k];
      const bool sameShort = !own.tailed && e.shortName == model::padded(own.stem + own.dotExt);
      if (!sameShort && !(e.longNameSlots != 0 && model::sameLongName(e.path, hosts[i]))) continue;
      if (!replace || (e.attributes & 0x10))
        return {FloppyOutcome::NameTaken,
                sameShort ? FloppyFlaw::SameShortName : FloppyFlaw::SameLongName,
                i,
                {},
                {}};
      x.replaced[i] = static_cast<int>(k);
      freeEntries += 1 + e.longNameSlots;
      freeClusters += e.clusters;
      break;
    }
  }
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (i == freeEntries) return {FloppyOutcome::TooManyFiles, FloppyFlaw::None, i, {}, {}};
    const std::size_t need = (sizes[i] + d.clusterBytes - 1) / d.clusterBytes;
    if (need > freeClusters) return {FloppyOutcome::TooManyBytes, FloppyFlaw::None, i, {}, {}};
    freeClusters -= need;
  }
  std::multiset<std::string> taken = rootNames(d, img);
  for (int k : x.replaced) {
    if (k < 0) continue;
    const std::string& n11 = d.entries[static_cast<std::size_t>(k)].shortName;
    std::string stem = n11.substr(0, 8), ext = n11.substr(8);
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    taken.erase(taken.find(ext.empty() ? stem : stem + "." + ext));
  }
  for (const std::string& h : hosts)
    x.names.push_back(model::expectedName(h, taken)), taken.insert(x.names.back());
  return x;
}

std::vector<std::uint8_t> fileBytes(std::size_t i, std::size_t size) {
  std::vector<std::uint8_t> b(size);
  for (std::size_t k = 0; k < size; ++k) b[k] = static_cast<std::uint8_t>(i * 37 + k * 11 + k / 509);
  return b;
}

// A's and a's swapped, and é's and É's: the same long name to the file system.
std::string otherCase(std::string name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    char& c = name[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c = static_cast<char>(c ^ 0x20);
    if (i > 0 && name[i - 1] == '\xC3' && (c == '\xA9' || c == '\x89')) c = static_cast<char>(c ^ 0x20);
  }
  return name;
}

// A host name for the batch: any, a name on the disk (in another case, now
// and then), or a long one that takes the tail of a tailed name there.
std::string hostFrom(FuzzedDataProvider& in, const model::Disk& d) {
  if (d.entries.empty()) return in.ConsumeRandomLengthString(16);
  const model::Entry& e = d.entries[in.ConsumeIntegralInRange<std::size_t>(0, d.entries.size() - 1)];
  const std::string name = e.path.substr(e.path.rfind('/') + 1);
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return in.ConsumeRandomLengthString(16);
    case 1: return name;
    case 2: return otherCase(name);
    default: {
      std::string stem = e.shortName.substr(0, 8), ext = e.shortName.substr(8);
      stem = stem.substr(0, stem.find('~')) + "longer";
      while (!ext.empty() && ext.back() == ' ') ext.pop_back();
      return stem + (ext.empty() ? "" : "." + ext);
    }
  }
}

void checkAdd(FuzzedDataProvider& in, const std::vector<std::uint8_t>& img, const model::Disk& d) {
  std::vector<std::string> hosts;
  std::vector<std::size_t> sizes;
  const std::size_t room = std::size_t{d.freeClusters} * d.clusterBytes;
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 8);
  for (std::size_t i = 0; i < count; ++i) {
    hosts.push_back(hostFrom(in, d));
    sizes.push_back(in.ConsumeBool()
                        ? in.ConsumeIntegralInRange<std::size_t>(0, 3000)
                        : in.ConsumeIntegralInRange<std::size_t>(room > 1100 ? room - 1100 : 0, room + 2));
  }
  const bool replace = in.ConsumeBool();
  std::vector<std::vector<std::uint8_t>> contents;
  std::vector<harpfold::FloppyFile> files;
  for (std::size_t i = 0; i < count; ++i) contents.push_back(fileBytes(i, sizes[i]));
  for (std::size_t i = 0; i < count; ++i) files.push_back({hosts[i], contents[i]});
  const Expected x = expectedAdd(d, img, hosts, sizes, replace);

  std::vector<std::uint8_t> after = img;
  Workspace& w = workspaceFor(img.size(), false);
  std::vector<harpfold::ShortName> names(count);
  std::vector<std::uint32_t> replaced(count);
  const harpfold::FloppyResult r =
      harpfold::addToFloppyImage(after, files, {2030, 6, 7, 8, 9, 10}, replace, w.spans(), names, replaced);
  REQUIRE(r.outcome == x.outcome && r.flaw == x.flaw,
          "the add's outcome " + std::to_string(static_cast<int>(r.outcome)) + "/" +
              std::to_string(static_cast<int>(r.flaw)) + ", the model's " +
              std::to_string(static_cast<int>(x.outcome)) + "/" + std::to_string(static_cast<int>(x.flaw)));
  if (r.outcome != FloppyOutcome::Done) {
    REQUIRE(r.file == x.file && r.name == hosts[x.file], "the refused file");
    REQUIRE(after == img, "a refused add changed the image");
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    REQUIRE(harpfold::shortNameText(names[i]) == x.names[i],
            "file " + std::to_string(i) + " is named " + std::string(harpfold::shortNameText(names[i])) +
                ", the rule gives " + x.names[i]);
    REQUIRE(
        static_cast<int>(replaced[i] == harpfold::kNothingReplaced ? -1 : static_cast<int>(replaced[i])) ==
            x.replaced[i],
        "file " + std::to_string(i) + " replaced another entry than the model's");
  }

  const model::Disk n = checkRead(after, true);
  REQUIRE(n.readable, "the image added to does not read");
  // Every old entry not replaced is there still, in the same place with the same bytes.
  std::size_t kept = 0;
  for (std::size_t k = 0; k < d.entries.size(); ++k) {
    if (std::count(x.replaced.begin(), x.replaced.end(), static_cast<int>(k))) continue;
    const model::Entry& old = d.entries[k];
    bool found = false;
    for (const model::Entry& e : n.entries)
      found =
          found || (e.path == old.path && e.slot == old.slot && e.bytes == old.bytes && e.first == old.first);
    REQUIRE(found, "an old entry is gone or changed: " + old.path);
    ++kept;
  }
  REQUIRE(n.entries.size() == kept + count, "entries other than the old and the new");
  std::set<std::string> given;
  for (std::size_t i = 0; i < count; ++i) {
    bool found = false;
    for (const model::Entry& e : n.entries)
      found = found || (e.parent == -1 && e.shortName == model::padded(x.names[i]) &&
                        e.bytes == contents[i] && e.attributes == 0x20 && e.longNameSlots == 0);
    REQUIRE(found, "a new file is not there: " + x.names[i]);
    REQUIRE(given.insert(x.names[i]).second, "two new files share the name " + x.names[i]);
  }
  std::size_t used = 0;
  for (std::size_t s : sizes) used += (s + d.clusterBytes - 1) / d.clusterBytes;
  std::size_t freed = 0;
  for (int k : x.replaced)
    if (k >= 0) freed += d.entries[static_cast<std::size_t>(k)].clusters;
  REQUIRE(n.freeClusters == d.freeClusters + freed - used, "free clusters after the add");
  // The boot sector and what lies before the FATs stay; every FAT is the first.
  REQUIRE(std::equal(img.begin(), img.begin() + d.fatAt, after.begin()), "the reserved sectors changed");
  for (unsigned f = 1; f < n.fats; ++f)
    REQUIRE(std::equal(after.begin() + n.fatAt, after.begin() + n.fatAt + n.fatBytes,
                       after.begin() + n.fatAt + f * n.fatBytes),
            "the FATs differ");
}

// ------------------------------------------------------------ taking off

// Where the slots of the directory at model entry `parent` (-1: the root) are.
std::vector<std::size_t> slotsOf(const model::Disk& d, const std::vector<std::uint8_t>& img, int parent) {
  std::vector<std::size_t> slots;
  if (parent == -1) {
    for (unsigned s = 0; s < d.rootEntries; ++s) slots.push_back(d.rootAt + s * 32ul);
    return slots;
  }
  const model::Entry& dir = d.entries[static_cast<std::size_t>(parent)];
  for (unsigned c : d.chainOf(dir.first, dir.clusters, img))
    for (unsigned k = 0; k < d.clusterBytes / 32; ++k)
      slots.push_back(d.dataAt + (c - 2ul) * d.clusterBytes + k * 32);
  return slots;
}

// Clusters the FAT marks used that no listed chain holds.
std::size_t lostClusters(const model::Disk& d, const std::vector<std::uint8_t>& img) {
  std::vector<bool> held(d.clusters + 2, false);
  for (const model::Entry& e : d.entries)
    for (unsigned c : d.chainOf(e.first, e.clusters, img)) held[c] = true;
  std::size_t lost = 0;
  for (unsigned c = 2; c < d.clusters + 2; ++c) lost += d.fat(img, c) != 0 && !held[c];
  return lost;
}

void checkRemove(FuzzedDataProvider& in, const std::vector<std::uint8_t>& img, const model::Disk& d) {
  std::vector<std::string> paths;
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 4);
  for (std::size_t i = 0; i < count; ++i) {
    if (d.entries.empty() || in.ConsumeIntegralInRange<int>(0, 7) == 0) {
      paths.push_back(in.ConsumeBool() ? in.ConsumeRandomLengthString(12) : "SONG.EXL");
    } else {
      std::string path = d.entries[in.ConsumeIntegralInRange<std::size_t>(0, d.entries.size() - 1)].path;
      if (in.ConsumeIntegralInRange<int>(0, 7) == 0) path = otherCase(path);  // not the listed path
      paths.push_back(path);
    }
  }
  // The model's verdict: a path names the one entry the model lists under
  // it; none, more than one, or a directory is refused.
  std::vector<std::size_t> chosen;
  FloppyOutcome outcome = FloppyOutcome::Done;
  std::size_t refused = 0;
  for (std::size_t j = 0; j < paths.size() && outcome == FloppyOutcome::Done; ++j) {
    std::vector<std::size_t> named;
    for (std::size_t k = 0; k < d.entries.size(); ++k)
      if (d.entries[k].path == paths[j]) named.push_back(k);
    if (named.size() != 1 || (d.entries[named[0]].attributes & 0x10)) {
      outcome = named.empty()      ? FloppyOutcome::NotOnDisk
                : named.size() > 1 ? FloppyOutcome::NotOneFile
                                   : FloppyOutcome::NotAFile;
      refused = j;
    } else if (!std::count(chosen.begin(), chosen.end(), named[0])) {
      chosen.push_back(named[0]);
    }
  }

  std::vector<std::uint8_t> after = img;
  Workspace& w = workspaceFor(img.size(), false);
  std::vector<std::string_view> views(paths.begin(), paths.end());
  const harpfold::FloppyResult r = harpfold::removeFromFloppyImage(after, views, w.spans());
  REQUIRE(r.outcome == outcome, "taking off: outcome " + std::to_string(static_cast<int>(r.outcome)) +
                                    ", the model's " + std::to_string(static_cast<int>(outcome)));
  if (outcome != FloppyOutcome::Done) {
    REQUIRE(r.file == refused && r.name == paths[refused], "taking off: the refused path");
    REQUIRE(after == img, "a refused taking off changed the image");
    return;
  }
  const model::Disk n = checkRead(after, true);
  REQUIRE(n.readable, "the image taken from does not read");
  // What may change: the chosen entries' first bytes and their long-name
  // entries', and the FATs; nothing else, no file's bytes.
  std::vector<bool> mayChange(img.size(), false);
  std::size_t freed = 0;
  std::set<unsigned> freedClusters;
  for (std::size_t k : chosen) {
    const model::Entry& e = d.entries[k];
    const std::vector<std::size_t> slots = slotsOf(d, img, e.parent);
    for (unsigned s = e.slot - e.longNameSlots; s <= e.slot; ++s) {
      REQUIRE(after[slots[s]] == 0xE5, "an entry of " + e.path + " is not marked deleted");
      mayChange[slots[s]] = true;
    }
    for (unsigned c : d.chainOf(e.first, e.clusters, img)) freedClusters.insert(c);
    freed += e.clusters;
  }
  for (std::size_t at = d.fatAt; at < d.fatAt + std::size_t{d.fats} * d.fatBytes; ++at) mayChange[at] = true;
  for (std::size_t at = 0; at < img.size(); ++at)
    REQUIRE(mayChange[at] || after[at] == img[at], "taking off changed byte " + std::to_string(at));
  for (unsigned c = 2; c < d.clusters + 2; ++c)
    REQUIRE(freedClusters.count(c) ? n.fat(after, c) == 0 : n.fat(after, c) == d.fat(img, c),
            "cluster " + std::to_string(c) + "'s FAT entry");
  for (unsigned f = 1; f < n.fats; ++f)
    REQUIRE(std::equal(after.begin() + n.fatAt, after.begin() + n.fatAt + n.fatBytes,
                       after.begin() + n.fatAt + f * n.fatBytes),
            "the FATs differ after taking off");
  REQUIRE(n.freeClusters == d.freeClusters + freed, "free clusters after taking off");
  REQUIRE(lostClusters(n, after) == lostClusters(d, img), "taking off lost clusters");
  // Every entry not chosen is listed as it was.
  REQUIRE(n.entries.size() == d.entries.size() - chosen.size(), "entries after taking off");
  for (std::size_t k = 0; k < d.entries.size(); ++k) {
    if (std::count(chosen.begin(), chosen.end(), k)) continue;
    const model::Entry& old = d.entries[k];
    bool found = false;
    for (const model::Entry& e : n.entries)
      found = found || (e.path == old.path && e.slot == old.slot && e.bytes == old.bytes &&
                        e.first == old.first && e.date == old.date && e.attributes == old.attributes);
    REQUIRE(found, "taking off changed an entry not chosen: " + old.path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::vector<std::uint8_t> img = imageFrom(in);
  const model::Disk d = checkRead(img, in.ConsumeBool());
  if (!d.readable) return 0;
  checkAdd(in, img, d);
  checkRemove(in, img, d);
  return 0;
}
