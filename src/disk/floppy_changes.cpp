// Changing an image that the reader reads: a batch added to its root,
// files taken off anywhere. Each call reads the image first, checks
// everything it will do, and only then writes.
#include <cstring>

#include "disk/floppy_image.h"
#include "disk/floppy_parts.h"

namespace harpfold {

namespace {

using floppy::done;
using floppy::resultOf;

std::string_view nameOf(const FloppyWorkspace& w, std::uint32_t index) {
  return {&w.names[w.entries[index].nameAt], w.entries[index].nameLength};
}

// A UTF-8 byte as its upper-case form would have it: a-z, and the second
// byte of U+00E0 to U+00FE but U+00F7 (the accented Latin letters, whose
// upper-case forms are 0x20 below them).
unsigned char folded(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - ('a' - 'A'));
  const bool latin =
      at > 0 && static_cast<unsigned char>(s[at - 1]) == 0xC3 && c >= 0xA0 && c <= 0xBE && c != 0xB7;
  return latin ? static_cast<unsigned char>(c - 0x20) : c;
}

// Whether two long names are one to the file system. Folding keeps a
// name's length in bytes.
bool sameLongName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (folded(a, i) != folded(b, i)) return false;
  return true;
}

// The root's file or directory of the same name as `hostName` (whose own
// 8.3 name is `own`) that no earlier file of the batch replaces, or
// entryCount; `byLongName` says which name matched.
std::uint32_t sameNameInRoot(std::span<const std::uint8_t> image, const FloppyListing& listing,
                             const FloppyWorkspace& w, std::string_view hostName, const floppy::OwnName& own,
                             std::span<const std::uint32_t> earlier, bool& byLongName) {
  for (std::uint32_t i = 0; i < listing.entryCount && w.entries[i].parent == kInRoot; ++i) {
    bool replacedAlready = false;
    for (std::uint32_t other : earlier) replacedAlready = replacedAlready || other == i;
    if (replacedAlready) continue;
    const std::size_t at = floppy::entryOffset(image, listing.volume, w, i);
    const bool sameShortName =
        !own.tailed && std::memcmp(image.data() + at, own.entry.data(), own.entry.size()) == 0;
    if (sameShortName || (w.entries[i].longNameSlots != 0 && sameLongName(nameOf(w, i), hostName))) {
      byLongName = !sameShortName;
      return i;
    }
  }
  return static_cast<std::uint32_t>(listing.entryCount);
}

// Whether entry `i`'s names, joined by "/", are `path`.
bool hasPath(const FloppyWorkspace& w, std::uint32_t i, std::string_view path) {
  for (std::uint32_t at = i;;) {
    const std::string_view name = nameOf(w, at);
    if (path.size() < name.size() ||
        std::string_view(path.data() + path.size() - name.size(), name.size()) != name)
      return false;
    path.remove_suffix(name.size());
    at = w.entries[at].parent;
    if (at == kInRoot) return path.empty();
    if (path.empty() || path.back() != '/') return false;
    path.remove_suffix(1);
  }
}

// The one entry that has `path`: entryCount when none has it, entryCount + 1
// when more than one has.
std::uint32_t entryAtPath(const FloppyListing& listing, const FloppyWorkspace& w, std::string_view path) {
  const auto none = static_cast<std::uint32_t>(listing.entryCount);
  std::uint32_t found = none;
  for (std::uint32_t i = 0; i < none; ++i)
    if (hasPath(w, i, path)) found = found == none ? i : none + 1;
  return found;
}

FloppyResult doneWith(std::span<std::uint8_t> image, const FloppyVolume& v) {
  floppy::copyFirstFat(image, v);
  FloppyResult r = resultOf(FloppyOutcome::Done);
  r.format = v.format;
  r.imageBytes = image.size();
  return r;
}

}  // namespace

FloppyResult addToFloppyImage(std::span<std::uint8_t> image, std::span<const FloppyFile> files,
                              const FloppyDate& date, bool replace, const FloppyWorkspace& workspace,
                              std::span<ShortName> names, std::span<std::uint32_t> replaced) {
  const FloppyListing listing = readFloppyImage(image, workspace);
  if (!done(listing.result)) return listing.result;
  const FloppyVolume& v = listing.volume;
  if (names.size() < files.size() || replaced.size() < files.size()) {
    FloppyResult r = resultOf(FloppyOutcome::BufferTooSmall, FloppyFlaw::Names);
    r.count = files.size();
    r.names = names.size() < replaced.size() ? names.size() : replaced.size();
    return r;
  }
  if (!floppy::dateFits(date)) return floppy::dateRefusal(date);

  // Free root entries: deleted ones, and every one from the directory's end.
  const std::span<const std::uint8_t> fat = floppy::firstFat(image, v);
  std::size_t freeEntries = 0;
  std::size_t endAt = 0;
  for (floppy::DirectoryWalk d = floppy::walkDirectory(v, 0); d.at != 0; floppy::nextEntry(d, v, fat)) {
    if (endAt == 0 && image[d.at] == kEndOfDirectory) endAt = d.at;
    if (endAt != 0 || image[d.at] == kDeletedEntry) ++freeEntries;
  }
  std::size_t freeClusters = listing.freeClusters;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const floppy::OwnName own = floppy::ownName(files[i].name);
    bool byLongName = false;
    replaced[i] =
        sameNameInRoot(image, listing, workspace, files[i].name, own, replaced.first(i), byLongName);
    if (replaced[i] == listing.entryCount) {
      replaced[i] = kNothingReplaced;
      continue;
    }
    const FloppyEntry& e = workspace.entries[replaced[i]];
    const bool directory = (e.attributes & kAttributeDirectory) != 0;
    if (directory || !replace) {
      FloppyResult r = resultOf(FloppyOutcome::NameTaken,
                                byLongName ? FloppyFlaw::SameLongName : FloppyFlaw::SameShortName);
      r.format = v.format;
      r.file = i;
      r.name = files[i].name;
      r.entry = nameOf(workspace, replaced[i]);
      r.directory = directory;
      r.shortName = floppy::shortNameOf(own.entry);
      return r;
    }
    freeEntries += 1u + e.longNameSlots;
    freeClusters += e.clusters;
  }
  const FloppyResult fit = floppy::checkFit(v, files, freeEntries, freeClusters, true);
  if (!done(fit)) return fit;

  for (std::size_t i = 0; i < files.size(); ++i)
    if (replaced[i] != kNothingReplaced) floppy::eraseEntry(image, v, workspace, replaced[i]);
  if (endAt != 0) std::memset(image.data() + endAt, 0, v.rootAt + v.rootEntries * kDirEntryBytes - endAt);
  floppy::placeFiles(image, v, files, names, date);
  return doneWith(image, v);
}

FloppyResult removeFromFloppyImage(std::span<std::uint8_t> image, std::span<const std::string_view> paths,
                                   const FloppyWorkspace& workspace) {
  const FloppyListing listing = readFloppyImage(image, workspace);
  if (!done(listing.result)) return listing.result;
  // Two entries can list as one path; taking either off might lose the
  // file the caller did not mean.
  const auto none = static_cast<std::uint32_t>(listing.entryCount);
  for (std::size_t j = 0; j < paths.size(); ++j) {
    const std::uint32_t at = entryAtPath(listing, workspace, paths[j]);
    const FloppyOutcome refused = at == none  ? FloppyOutcome::NotOnDisk
                                  : at > none ? FloppyOutcome::NotOneFile
                                  : (workspace.entries[at].attributes & kAttributeDirectory) != 0
                                      ? FloppyOutcome::NotAFile
                                      : FloppyOutcome::Done;
    if (refused != FloppyOutcome::Done) {
      FloppyResult r = resultOf(refused);
      r.format = listing.volume.format;
      r.file = j;
      r.name = paths[j];
      return r;
    }
  }
  for (std::size_t j = 0; j < paths.size(); ++j) {
    const std::uint32_t at = entryAtPath(listing, workspace, paths[j]);
    bool erased = false;
    for (std::size_t k = 0; k < j; ++k) erased = erased || entryAtPath(listing, workspace, paths[k]) == at;
    if (!erased) floppy::eraseEntry(image, listing.volume, workspace, at);
  }
  return doneWith(image, listing.volume);
}

}  // namespace harpfold
