// harpfold-floppy: the floppy image writer as a command, for the tests.
//
//   harpfold-floppy [--format 1440|720] [--date YYYY-MM-DD HH:MM:SS] IMAGE [--name NAME] FILE...
//
// Each FILE goes into the image under its own base name, or under NAME.
// Prints the name each file got, one a line, and exits 0; a refusal is
// printed on stderr, exit 1, and IMAGE is not written; exit 2 for a usage
// or file error.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disk/floppy_image.h"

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

}  // namespace

int main(int argc, char** argv) {
  harpfold::FloppyFormat format = harpfold::FloppyFormat::Floppy1440;
  harpfold::FloppyDate date{2026, 12, 23, 12, 0, 0};
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (std::strcmp(argv[i], "--format") == 0 && i + 1 < argc) {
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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "harpfold-floppy: cannot read %s\n", path.c_str());
      return 2;
    }
    contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    names.push_back(name);
  }

  std::vector<harpfold::FloppyFile> files;
  for (std::size_t f = 0; f < names.size(); ++f) files.push_back({names[f], contents[f]});
  std::vector<std::uint8_t> image(harpfold::floppyImageBytes(format));
  std::vector<harpfold::ShortName> shortNames(files.size());
  const harpfold::FloppyResult result = harpfold::writeFloppyImage(format, files, date, image, shortNames);
  if (result.outcome != harpfold::FloppyOutcome::Written) {
    const std::string_view text = harpfold::refusalText(result);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    return 1;
  }
  std::ofstream out(imagePath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(result.imageBytes));
  out.close();
  if (!out) {
    std::fprintf(stderr, "harpfold-floppy: cannot write %s\n", imagePath.c_str());
    return 2;
  }
  for (const harpfold::ShortName& n : shortNames) {
    const std::string_view text = harpfold::shortNameText(n);
    std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
  }
  return 0;
}
