// What every suite expects of the program, stated once and independently
// of the core: its texts with the build's settings, the fit rule that lays
// them out on a line, the fatal report's form and texts, the EXL file a dump
// gives, and how a command tail becomes a name. Header only and free of any
// test framework: the fuzz targets include it, and the data file of the
// Python suites is written by a program built from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform.h"
#include "runtime/settings.h"

namespace harpfold::expected {

// ------------------------------------------------------------ the texts

inline const std::string kUsageLine = "usage Harpfold filename ";
inline const std::string kBannerTitle =
    "Harpfold Version 1.0 By " HARPFOLD_AUTHOR_CREDIT HARPFOLD_TITLE_NOTICE;
inline const std::string kBannerContact = std::string(14, ' ') + "Internet: " HARPFOLD_CONTACT_ADDRESS +
                                          std::string(6, ' ') + HARPFOLD_CONTACT_NOTICE;
inline const std::string kBannerAbout = "This program creates .EXL files out of standard SYSEX files for X3";
inline const std::vector<std::string> kBanner = {kBannerTitle, kBannerContact, kBannerAbout};
inline const std::string kVersionLine = "Harpfold Version 1.0 by " HARPFOLD_AUTHOR_CREDIT;
inline const std::string kNotFoundLine = "Sorry - I couldent find that file. (.pcg is assumed)";
// The two refusals name a file between their first two items.
inline const std::string kNotSysExStart = "Sorry - the input file ";
inline const std::string kNotSysExEnd = " doesent seem to be a sysex file.";
inline const std::string kOverwriteStart = "Sorry - the output file ";
inline const std::string kOverwriteEnd = " would overwrite the input file.";
inline const std::string kCannotMake = "Cannot Make .exl for this file.";
inline const std::string kNowMaking = "Now Making ";
inline const std::string kDone = "Done.";
inline const std::vector<std::string> kSizeRefusal = {
    "The Sysex file is larger then 65535 bytes.",
    "Harpfold currently doesent know how to make a .exl file past this size.",
    "If you know the x3 can handle this limitation - then I ask you to please",
    // The address is part of its line.
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
    "send the created .exl file to " HARPFOLD_CONTACT_ADDRESS " so I can fix this limitation",
    "You can also ftp it to " HARPFOLD_UPLOAD_HOST " if you rather. ",
    "I thank you for your help on this.",
};
inline const std::string kReportMiddle = " in module HARPFOLD at address ";
inline const std::string kKeyPrompt = "Hit any key to return to system";
// DOS only: the start on a system before 2.10, and a file opened before 3.0.
inline const std::string kDosTooOld = "Requires DOS 2.10 or later";
inline const std::string kAdvancedFeature = "Advanced feature unavailable";
// The five settings, for a suite to tell a program built with others.
inline const std::vector<std::string> kSettings = {HARPFOLD_AUTHOR_CREDIT, HARPFOLD_TITLE_NOTICE,
                                                   HARPFOLD_CONTACT_NOTICE, HARPFOLD_CONTACT_ADDRESS,
                                                   HARPFOLD_UPLOAD_HOST};

// exl2syx, the way back: its own texts. The "Now Making " line, "Done.",
// the same-file refusal's first line and the fatal report are harpfold's.
namespace exl2syx {
inline const std::string kUsageLine = "usage Exl2syx filename";
inline const std::string kTitle = "Exl2syx Version 1.0 By " HARPFOLD_AUTHOR_CREDIT HARPFOLD_TITLE_NOTICE;
inline const std::string kAbout = "This program turns an .EXL file for X3 back into its SYSEX file";
inline const std::string kVersionLine = "Exl2syx Version 1.0 by " HARPFOLD_AUTHOR_CREDIT;
inline const std::string kCannotMake = "Cannot Make .syx for this file.";
// Each refusal names the file between its first two items.
inline const std::string kInputFile = "Sorry - the input file ";
inline const std::string kMissingEnd = " is missing or empty.";
inline const std::string kNotExlEnd = " is not an .exl file.";
inline const std::string kHeaderOf = "Sorry - the header of ";
inline const std::string kSays = " says ";
inline const std::string kHolds = " bytes, the file holds ";
inline const std::string kDumpIn = "Sorry - the dump in ";
inline const std::string kNotSysExEnd = " is not a sysex file.";
}  // namespace exl2syx

// ------------------------------------------------------------ faults

// Every member of `Fault` but None, in its order, with the report's text.
struct FaultRow {
  Fault fault;
  std::string_view name;
  std::string_view report;
};
inline constexpr FaultRow kFaults[] = {
    {Fault::NoSuchFile, "NoSuchFile", "Path/File access error"},
    {Fault::PathNotFound, "PathNotFound", "Path not found"},
    {Fault::BadFileName, "BadFileName", "Bad file name"},
    {Fault::NoSuchDrive, "NoSuchDrive", "Device unavailable"},
    {Fault::AccessDenied, "AccessDenied", "Path/File access error"},
    {Fault::DiskFull, "DiskFull", "Disk full"},
    {Fault::WriteProtected, "WriteProtected", "Permission denied"},
    {Fault::SharingViolation, "SharingViolation", "Permission denied"},
    {Fault::UnknownUnit, "UnknownUnit", "Device unavailable"},
    {Fault::DriveNotReady, "DriveNotReady", "Disk not ready"},
    {Fault::UnknownMedia, "UnknownMedia", "Disk-media error"},
    {Fault::WriteFault, "WriteFault", "Device fault"},
    {Fault::DriveFailure, "DriveFailure", "Device I/O error"},
    {Fault::AccessModesUnavailable, "AccessModesUnavailable", "Advanced feature unavailable"},
};
constexpr bool everyFaultInOrder() {
  for (std::size_t i = 0; i < std::size(kFaults); ++i) {
    if (static_cast<std::size_t>(kFaults[i].fault) != i + 1) return false;
  }
  return kFaults[std::size(kFaults) - 1].fault == Fault::AccessModesUnavailable;
}
static_assert(everyFaultInOrder(), "kFaults lists every Fault but None, in order");

inline std::string reportTextFor(Fault fault) {
  for (const FaultRow& row : kFaults) {
    if (row.fault == fault) return std::string(row.report);
  }
  return "(no report for Fault::None)";
}

// Every problem a drive reports to the critical-error handler, with the
// fault the program decides for it when no sharing or lock violation is
// reported too (that one wins on DOS 3.0 and later).
struct DriveProblemRow {
  DriveProblem problem;
  std::string_view name;
  Fault decided;
};
inline constexpr DriveProblemRow kDriveProblems[] = {
    {DriveProblem::WriteProtected, "WriteProtected", Fault::WriteProtected},
    {DriveProblem::UnknownUnit, "UnknownUnit", Fault::UnknownUnit},
    {DriveProblem::NotReady, "NotReady", Fault::DriveNotReady},
    {DriveProblem::WriteFault, "WriteFault", Fault::WriteFault},
    {DriveProblem::UnknownMedia, "UnknownMedia", Fault::UnknownMedia},
    {DriveProblem::Other, "Other", Fault::DriveFailure},
};
constexpr bool everyProblemInOrder() {
  for (std::size_t i = 0; i < std::size(kDriveProblems); ++i) {
    if (static_cast<std::size_t>(kDriveProblems[i].problem) != i) return false;
  }
  return kDriveProblems[std::size(kDriveProblems) - 1].problem == DriveProblem::Other;
}
static_assert(everyProblemInOrder(), "kDriveProblems lists every DriveProblem, in order");

// The fault decided for a device failure on DOS 3.0 or later.
inline Fault decidedFault(const DeviceFailure& failure) {
  if (failure.sharingOrLockViolation) return Fault::SharingViolation;
  return kDriveProblems[static_cast<std::size_t>(failure.problem)].decided;
}

// ------------------------------------------------------------ the console

// What the program hands its console, in order: items under the fit rule,
// bare line ends, and text written directly (the beep, the fatal report),
// which no rule moves.
struct Piece {
  enum class Kind : std::uint8_t { Item, LineEnd, Direct };
  Kind kind;
  std::string text;
};

class Printout {
 public:
  Printout& item(std::string_view text) { return add(Piece::Kind::Item, text); }
  Printout& lineEnd() { return add(Piece::Kind::LineEnd, {}); }
  Printout& line(std::string_view text) { return item(text).lineEnd(); }
  Printout& lines(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) line(text);
    return *this;
  }
  Printout& direct(std::string_view text) { return add(Piece::Kind::Direct, text); }
  Printout& then(const Printout& more) {
    pieces_.insert(pieces_.end(), more.pieces_.begin(), more.pieces_.end());
    return *this;
  }
  const std::vector<Piece>& pieces() const { return pieces_; }

 private:
  Printout& add(Piece::Kind kind, std::string_view text) {
    pieces_.push_back({kind, std::string(text)});
    return *this;
  }
  std::vector<Piece> pieces_;
};

// One thing the console shows: a character of an item, a line end (the
// program's own, or one the fit rule or the screen's wrap put before a
// character), or a character written directly.
struct Shown {
  enum class Kind : std::uint8_t { Character, LineEnd, Direct };
  Kind kind;
  char c;
};

// The fit rule: an item that does not fit in what is left of a line that
// already holds something starts the next line. A screen `width` columns
// wide (`wraps`) also goes on in column 1 of the next row when a character
// would land past the last column; redirected output does not wrap, but
// counts its columns the same way.
inline std::vector<Shown> layOut(const Printout& printed, std::size_t width, bool wraps) {
  std::vector<Shown> shown;
  std::size_t column = 1;
  auto lineEnd = [&] {
    shown.push_back({Shown::Kind::LineEnd, 0});
    column = 1;
  };
  for (const Piece& piece : printed.pieces()) {
    switch (piece.kind) {
      case Piece::Kind::Item:
        if (column != 1 && (column - 1) + piece.text.size() > width) lineEnd();
        for (char c : piece.text) {
          if (wraps && column > width) lineEnd();
          shown.push_back({Shown::Kind::Character, c});
          ++column;
        }
        break;
      case Piece::Kind::LineEnd: lineEnd(); break;
      case Piece::Kind::Direct:
        for (char c : piece.text) shown.push_back({Shown::Kind::Direct, c});
        break;
    }
  }
  return shown;
}

// The bytes a screen or terminal of `width` columns is sent: CR LF for
// each line end.
inline std::string onScreen(const Printout& printed, std::size_t width) {
  std::string bytes;
  for (const Shown& s : layOut(printed, width, true)) {
    if (s.kind == Shown::Kind::LineEnd) {
      bytes += "\r\n";
    } else {
      bytes += s.c;
    }
  }
  return bytes;
}

// The bytes of a redirected standard output. Each item and each line end
// is one write to it, the fit rule's line ends included; `lost` leaves out
// the write of that number (from 0), as a failed write loses its bytes.
inline std::string redirected(const Printout& printed, std::size_t width = 80,
                              std::optional<std::size_t> lost = std::nullopt) {
  std::string bytes;
  std::size_t write = 0;
  std::size_t column = 1;
  auto put = [&](std::string_view text) {
    if (lost != write++) bytes += text;
  };
  for (const Piece& piece : printed.pieces()) {
    switch (piece.kind) {
      case Piece::Kind::Item:
        if (column != 1 && (column - 1) + piece.text.size() > width) {
          put("\r\n");
          column = 1;
        }
        put(piece.text);
        column += piece.text.size();
        break;
      case Piece::Kind::LineEnd:
        put("\r\n");
        column = 1;
        break;
      case Piece::Kind::Direct: bytes += piece.text; break;
    }
  }
  return bytes;
}

// How many writes to a redirected standard output `printed` takes.
inline std::size_t writeCount(const Printout& printed, std::size_t width = 80) {
  std::size_t writes = 0;
  for (const Shown& s : layOut(printed, width, false)) writes += s.kind == Shown::Kind::LineEnd ? 1 : 0;
  for (const Piece& piece : printed.pieces()) writes += piece.kind == Piece::Kind::Item ? 1 : 0;
  return writes;
}

// ------------------------------------------------------------ the outcomes

inline Printout usage() { return Printout{}.line(kUsageLine).lines(kBanner); }
inline Printout notFound() { return Printout{}.line(kNotFoundLine).direct("\a").lines(kBanner); }
inline Printout notSysEx(std::string_view inputName) {
  return Printout{}.item(kNotSysExStart).item(inputName).line(kNotSysExEnd).line(kCannotMake);
}
inline Printout wouldOverwrite(std::string_view outputName) {
  return Printout{}.item(kOverwriteStart).item(outputName).line(kOverwriteEnd).line(kCannotMake);
}
// "Now Making ", the output name and `dots` progress dots, the line left open.
inline Printout making(std::string_view outputName, std::size_t dots) {
  Printout printed;
  printed.item(kNowMaking).item(outputName);
  for (std::size_t i = 0; i < dots; ++i) printed.item(".");
  return printed;
}
// The version line, then `making`: what a run shows up to a failure in its copy.
inline Printout makingAfterVersion(std::string_view outputName, std::size_t dots) {
  return Printout{}.line(kVersionLine).then(making(outputName, dots));
}
inline Printout tooLarge(std::string_view outputName) {
  return makingAfterVersion(outputName, 0).lines(kSizeRefusal);
}
// "Now Making " and the name with every dot, the line closed by an empty
// item and its line end.
inline Printout copied(std::string_view outputName, std::size_t length) {
  return makingAfterVersion(outputName, length / 1000).line("");
}
// A dot for every 1000 bytes; a byte-wise copy prints the dot for byte
// 1000k just before it reads that byte.
inline Printout converted(std::string_view outputName, std::size_t length) {
  return copied(outputName, length).line(kDone);
}
// exl2syx's outcomes.
namespace exl2syx {
inline Printout usage() { return Printout{}.line(kUsageLine).line(kTitle).line(kAbout); }
inline Printout missing(std::string_view inputName) {
  return Printout{}.item(kInputFile).item(inputName).line(kMissingEnd);
}
inline Printout notExl(std::string_view inputName) {
  return Printout{}.item(kInputFile).item(inputName).line(kNotExlEnd).line(kCannotMake);
}
inline Printout wrongLength(std::string_view inputName, std::uint64_t stated, std::uint64_t held) {
  return Printout{}
      .item(kHeaderOf)
      .item(inputName)
      .item(kSays)
      .item(std::to_string(stated))
      .item(kHolds)
      .item(std::to_string(held))
      .line(".")
      .line(kCannotMake);
}
inline Printout notSysEx(std::string_view inputName) {
  return Printout{}.item(kDumpIn).item(inputName).line(kNotSysExEnd).line(kCannotMake);
}
inline Printout wouldOverwrite(std::string_view outputName) {
  return Printout{}.item(kOverwriteStart).item(outputName).line(kOverwriteEnd).line(kCannotMake);
}
inline Printout makingAfterVersion(std::string_view outputName, std::size_t dots) {
  return Printout{}.line(kVersionLine).then(making(outputName, dots));
}
inline Printout converted(std::string_view outputName, std::size_t length) {
  return makingAfterVersion(outputName, length / 1000).line("").line(kDone);
}
}  // namespace exl2syx

// The fatal report: an empty line, the text with the address of the request
// that failed, a line end; all written directly.
inline std::string reportLine(std::string_view text, std::string_view address) {
  return "\r\n" + std::string(text) + kReportMiddle + std::string(address) + "\r\n";
}

// ------------------------------------------------------------ reports

struct Report {
  std::size_t start;  // where the line end before its text begins
  std::size_t end;    // just past its own line end
  std::string text;
  std::string address;  // SSSS:OOOO
};

// True when `at` holds an address and its line end: two groups of four
// upper-case hex digits joined by a colon, then CR LF.
inline bool addressAt(std::string_view out, std::size_t at) {
  if (at + 11 > out.size() || out.substr(at + 9, 2) != "\r\n" || out[at + 4] != ':') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u}) {
    const char c = out[at + i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Every well-formed report in `out`, in order: a line end, the text, the
// middle, an address and a line end.
inline std::vector<Report> reportsIn(std::string_view out) {
  std::vector<Report> found;
  for (std::size_t at = out.find(kReportMiddle); at != std::string_view::npos;
       at = out.find(kReportMiddle, at + 1)) {
    const std::size_t address = at + kReportMiddle.size();
    const std::size_t start = at == 0 ? std::string_view::npos : out.rfind("\r\n", at - 1);
    if (!addressAt(out, address) || start == std::string_view::npos) continue;
    found.push_back({start, address + 11, std::string(out.substr(start + 2, at - start - 2)),
                     std::string(out.substr(address, 9))});
  }
  return found;
}

// How many times `out` holds the report's middle, well-formed or not.
inline std::size_t reportMarks(std::string_view out) {
  std::size_t count = 0;
  for (std::size_t at = out.find(kReportMiddle); at != std::string_view::npos;
       at = out.find(kReportMiddle, at + 1)) {
    ++count;
  }
  return count;
}

// `out` with "XXXX:XXXX" in place of every report's address.
inline std::string maskAddresses(std::string_view out) {
  std::string masked(out);
  for (const Report& r : reportsIn(out)) masked.replace(r.end - 11, 9, "XXXX:XXXX");
  return masked;
}

// ------------------------------------------------------------ files

// The 16 bytes every EXL header begins with: "KORG5", then eleven fixed bytes.
inline constexpr std::array<std::uint8_t, 16> kExlFixed = {0x4B, 0x4F, 0x52, 0x47, 0x35, 0x00, 0x02, 0x00,
                                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// A dump of `size` bytes, at least 2: F0, every byte value in turn (CR, LF,
// ^Z, NUL, F0 and F7 among them), F7. `Bytes` is a string or a byte vector.
// The byte at offset i is i times kDumpStep, modulo 256; the step is odd, so
// every 256 bytes hold every value.
inline constexpr std::size_t kDumpStep = 7;
template <class Bytes = std::vector<std::uint8_t>>
Bytes sysexDump(std::size_t size) {
  Bytes dump(size, 0);
  for (std::size_t i = 0; i < size; ++i)
    dump[i] = static_cast<typename Bytes::value_type>((i * kDumpStep) & 0xFF);
  dump.front() = static_cast<typename Bytes::value_type>(0xF0);
  dump.back() = static_cast<typename Bytes::value_type>(0xF7);
  return dump;
}

// The EXL file for `dump`: the fixed bytes, the length low byte first, the dump.
template <class Bytes>
Bytes exlFileFor(const Bytes& dump) {
  using Byte = typename Bytes::value_type;
  Bytes file;
  for (std::uint8_t b : kExlFixed) file.push_back(static_cast<Byte>(b));
  file.push_back(static_cast<Byte>(dump.size() & 0xFF));
  file.push_back(static_cast<Byte>((dump.size() >> 8) & 0xFF));
  file.insert(file.end(), dump.begin(), dump.end());
  return file;
}

// ------------------------------------------------------------ names

inline std::string upperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return upper;
}

// The input name a command tail gives: blanks skipped at the start, the
// name ends at the first NUL (and at the first CR in a DOS tail; elsewhere
// a CR is part of the name), blanks dropped at the end, a-z upper-cased
// unless `typed` asks for the letters as typed.
inline std::string inputNameOf(std::string_view tail, bool typed = false, bool dosTail = true) {
  std::size_t i = 0;
  while (i < tail.size() && tail[i] == ' ') ++i;
  std::size_t end = i;
  while (end < tail.size() && !(dosTail && tail[end] == '\r') && tail[end] != '\0') ++end;
  std::string name(tail.substr(i, end - i));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return typed ? name : upperAscii(name);
}

// The output name: the input's up to the last dot of its last component
// (after the last backslash or slash), then ".exl" (exl2syx: ".syx").
inline std::string outputNameOf(std::string_view input, std::string_view extension = ".exl") {
  std::size_t last = input.size();
  while (last > 0 && input[last - 1] != '\\' && input[last - 1] != '/') --last;
  const std::size_t dot = input.substr(last).rfind('.');
  return std::string(input.substr(0, dot == std::string_view::npos ? input.size() : last + dot)) +
         std::string(extension);
}

// ------------------------------------------------------------ bytes as text

// Appends `c` readably: CR, LF, BEL and TAB as \r \n \a \t, other bytes
// outside printable ASCII as \xHH.
inline void escapeInto(std::string& out, std::uint8_t c) {
  switch (c) {
    case 0x0D: out += "\\r"; return;
    case 0x0A: out += "\\n"; return;
    case 0x07: out += "\\a"; return;
    case 0x09: out += "\\t"; return;
    default: break;
  }
  if (c < 0x20 || c >= 0x7F) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
  } else {
    out += static_cast<char>(c);
  }
}

inline std::string escaped(std::string_view bytes) {
  std::string out;
  for (char c : bytes) escapeInto(out, static_cast<std::uint8_t>(c));
  return out;
}

// The bytes escapeInto wrote, for texts that hold no backslash of their own.
inline std::string unescaped(std::string_view text) {
  auto hex = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char e = i + 1 < text.size() && text[i] == '\\' ? text[i + 1] : '\0';
    if (e == 'x' && i + 3 < text.size()) {
      out += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
      i += 3;
    } else if (e == 'r' || e == 'n' || e == 'a' || e == 't') {
      out += e == 'r' ? '\r' : e == 'n' ? '\n' : e == 'a' ? '\a' : '\t';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace harpfold::expected
