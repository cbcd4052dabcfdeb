// harpfold-floppy: the floppy image writer, reader and adder as a command,
// for the tests.
//
//   harpfold-floppy [--format 1440|720] [--date YYYY-MM-DD HH:MM:SS] IMAGE [--name NAME] FILE...
//   harpfold-floppy --add [--replace] [--date YYYY-MM-DD HH:MM:SS] IMAGE [--name NAME] FILE...
//   harpfold-floppy --read IMAGE [FOLDER]
//   harpfold-floppy --remove IMAGE PATH...
//
// Each FILE goes into a new image, or is added to IMAGE, under its own base
// name or under NAME; prints the name each file got, one a line, and after
// an added file's name a tab and the path of the file it replaced. --read
// prints the format, the label and the free bytes, then a line for each
// entry: its path, its size (or <DIR>), its date and time and its
// attributes in hex; with FOLDER, it writes each file there under its path.
// --remove takes the files at the PATHs (as --read prints them) off IMAGE;
// a PATH that --read prints for more than one entry is refused.
// Exit 0 when done; a refusal is printed on stderr, exit 1, and IMAGE is
// not written; exit 2 for a usage or file error.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disk/floppy_image.h"
#include "disk_words/floppy_words.h"
#include "floppy_workspace.h"

namespace {

int usage(const char* why) {
  std::fprintf(stderr,
               "harpfold-floppy: %s\n"
               "usage: harpfold-floppy [--format 1440|720] [--date YYYY-MM-DD HH:MM:SS] IMAGE [--name NAME] "
               "FILE...\n",
               why);
  return 2;
}

bool parseDate(const char* day, const char* time, harpfold::FloppyDate& date) {
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (std::sscanf(day, "%u-%u-%u", &y, &mo, &d) != 3 || std::sscanf(time, "%u:%u:%u", &h, &mi, &s) != 3)
    return false;
  if (y > 0xFFFF || mo > 0xFF || d > 0xFF || h > 0xFF || mi > 0xFF || s > 0xFF) return false;
  date = {static_cast<std::uint16_t>(y), static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(d),
          static_cast<std::uint8_t>(h),  static_cast<std::uint8_t>(mi), static_cast<std::uint8_t>(s)};
  return true;
}

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "harpfold-floppy: cannot read %s\n", path.c_str());
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool writeFile(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  out.close();
  if (!out) std::fprintf(stderr, "harpfold-floppy: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

int refused(const harpfold::FloppyResult& result) {
  std::fprintf(stderr, "%s\n", harpfold::floppyWords(result).c_str());
  return 1;
}

using Workspace = harpfold::testing::FloppyBuffers;

int readImage(const std::string& imagePath, const char* folder) {
  std::vector<std::uint8_t> image;
  if (!readFile(imagePath, image)) return 2;
  Workspace w(image.size(), true);
  const harpfold::FloppyListing listing = harpfold::readFloppyImage(image, w.spans());
  if (listing.result.outcome != harpfold::FloppyOutcome::Done) return refused(listing.result);
  std::printf("%u\n%.*s\n%zu\n", static_cast<unsigned>(listing.volume.format),
              static_cast<int>(listing.labelLength), listing.label.data(),
              harpfold::floppyFreeBytes(listing));
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < listing.entryCount; ++i) {
    const harpfold::FloppyEntry& e = w.entries[i];
    std::string path(&w.names[e.nameAt], e.nameLength);
    if (e.parent != harpfold::kInRoot) path = paths[e.parent] + "/" + path;
    paths.push_back(path);
    const bool directory = (e.attributes & 0x10) != 0;
    const harpfold::FloppyDate& date = e.date;
    std::printf("%s\t%s\t%04u-%02u-%02u %02u:%02u:%02u\t%02x\n", path.c_str(),
                directory ? "<DIR>" : std::to_string(e.size).c_str(), date.year, date.month, date.day,
                date.hour, date.minute, date.second, e.attributes);
    if (folder == nullptr) continue;
    const std::filesystem::path to = std::filesystem::path(folder) / path;
    std::filesystem::create_directories(directory ? to : to.parent_path());
    if (!directory && !writeFile(to.string(), w.contents.data() + e.contentAt, e.size)) {
      return 2;
    }
  }
  return 0;
}

int removeFromImage(const std::string& imagePath, std::vector<std::string_view> paths) {
  std::vector<std::uint8_t> image;
  if (!readFile(imagePath, image)) return 2;
  Workspace w(image.size(), false);
  const harpfold::FloppyResult result = harpfold::removeFromFloppyImage(image, paths, w.spans());
  if (result.outcome != harpfold::FloppyOutcome::Done) return refused(result);
  return writeFile(imagePath, image.data(), image.size()) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  harpfold::FloppyFormat format = harpfold::FloppyFormat::Floppy1440;
  harpfold::FloppyDate date{2026, 12, 23, 12, 0, 0};
  bool adding = false, replace = false;
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "--read") == 0) {
    if (argc > i + 3) return usage("--read takes an image and a folder");
    return readImage(argv[i + 1], argc == i + 3 ? argv[i + 2] : nullptr);
  }
  if (i + 1 < argc && std::strcmp(argv[i], "--remove") == 0)
    return removeFromImage(argv[i + 1], std::vector<std::string_view>(argv + i + 2, argv + argc));
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (std::strcmp(argv[i], "--add") == 0) {
      adding = true;
    } else if (std::strcmp(argv[i], "--replace") == 0) {
      replace = true;
    } else if (std::strcmp(argv[i], "--format") == 0 && i + 1 < argc) {
      const std::string f = argv[++i];
      if (f == "1440") {
        format = harpfold::FloppyFormat::Floppy1440;
      } else if (f == "720") {
        format = harpfold::FloppyFormat::Floppy720;
      } else {
        return usage("the format is 1440 or 720");
      }
    } else if (std::strcmp(argv[i], "--date") == 0 && i + 2 < argc) {
      if (!parseDate(argv[i + 1], argv[i + 2], date)) return usage("the date is YYYY-MM-DD HH:MM:SS");
      i += 2;
    } else {
      return usage("unknown option");
    }
  }
  if (i >= argc) return usage("no image named");
  const std::string imagePath = argv[i++];

  std::vector<std::string> names;
  std::vector<std::vector<std::uint8_t>> contents;
  for (; i < argc; ++i) {
    std::string name;
    const bool named = std::strcmp(argv[i], "--name") == 0;
    if (named) {
      if (i + 2 >= argc) return usage("--name needs a name and a file");
      name = argv[i + 1];
      i += 2;
    }
    const std::string path = argv[i];
    if (!named) name = path.substr(path.rfind('/') + 1);  // npos + 1 is 0: the whole path
    contents.emplace_back();
    if (!readFile(path, contents.back())) return 2;
    names.push_back(name);
  }

  std::vector<harpfold::FloppyFile> files;
  for (std::size_t f = 0; f < names.size(); ++f) files.push_back({names[f], contents[f]});
  std::vector<std::uint8_t> image;
  std::vector<harpfold::ShortName> shortNames(files.size());
  std::vector<std::uint32_t> replaced(files.size(), harpfold::kNothingReplaced);
  std::vector<std::string> replacedPaths(files.size());
  harpfold::FloppyResult result{};
  Workspace w(0, false);  // its names are the result's, to the end
  if (adding) {
    if (!readFile(imagePath, image)) return 2;
    w = Workspace(image.size(), false);
    result = harpfold::addToFloppyImage(image, files, date, replace, w.spans(), shortNames, replaced);
    for (std::size_t f = 0; result.outcome == harpfold::FloppyOutcome::Done && f < files.size(); ++f) {
      if (replaced[f] == harpfold::kNothingReplaced) continue;
      const harpfold::FloppyEntry& e = w.entries[replaced[f]];
      replacedPaths[f] = "\t" + std::string(&w.names[e.nameAt], e.nameLength);
    }
  } else {
    image.resize(harpfold::floppyImageBytes(format));
    result = harpfold::writeFloppyImage(format, files, date, image, shortNames);
  }
  if (result.outcome != harpfold::FloppyOutcome::Done) return refused(result);
  if (!writeFile(imagePath, image.data(), result.imageBytes)) return 2;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string_view text = harpfold::shortNameText(shortNames[f]);
    std::printf("%.*s%s\n", static_cast<int>(text.size()), text.data(), replacedPaths[f].c_str());
  }
  return 0;
}
