// What every test of the program on the simulated machine expects of it,
// written here independently of the core: its texts with the build's
// settings, the EXL file a dump gives, and the report's text for each fault.
// Header only and free of any test framework, so the fuzz targets share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos_machine.h"
#include "runtime/settings.h"

namespace harpfold::sim::expected {

inline const std::string kUsageLine = "usage Harpfold filename ";
inline const std::string kBannerTitle =
    "Harpfold Version 1.0 By " HARPFOLD_AUTHOR_CREDIT HARPFOLD_TITLE_NOTICE;
inline const std::string kBannerContact = std::string(14, ' ') + "Internet: " HARPFOLD_CONTACT_ADDRESS +
                                          std::string(6, ' ') + HARPFOLD_CONTACT_NOTICE;
inline const std::string kBannerAbout = "This program creates .EXL files out of standard SYSEX files for X3";
inline const std::vector<std::string> kBanner = {kBannerTitle, kBannerContact, kBannerAbout};
inline const std::string kVersionLine = "Harpfold Version 1.0 by " HARPFOLD_AUTHOR_CREDIT;
inline const std::string kNotFoundLine = "Sorry - I couldent find that file. (.pcg is assumed)";
inline const std::string kCannotMake = "Cannot Make .exl for this file.";
inline const std::vector<std::string> kSizeRefusal = {
    "The Sysex file is larger then 65535 bytes.",
    "Harpfold currently doesent know how to make a .exl file past this size.",
    "If you know the x3 can handle this limitation - then I ask you to please",
    "send the created .exl file to " HARPFOLD_CONTACT_ADDRESS " so I can fix this limitation",
    "You can also ftp it to " HARPFOLD_UPLOAD_HOST " if you rather. ",
    "I thank you for your help on this.",
};

// The EXL file for `dump`, its header built byte by byte here.
inline Bytes exlFileFor(const Bytes& dump) {
  Bytes file = {'K', 'O', 'R', 'G', '5', 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  file.push_back(static_cast<std::uint8_t>(dump.size() & 0xFF));
  file.push_back(static_cast<std::uint8_t>((dump.size() >> 8) & 0xFF));
  file.insert(file.end(), dump.begin(), dump.end());
  return file;
}

// The report's text for the fault a request returned to the program.
inline std::string reportTextFor(Fault fault) {
  switch (fault) {
    case Fault::PathNotFound: return "Path not found";
    case Fault::BadFileName: return "Bad file name";
    case Fault::NoSuchDrive:
    case Fault::UnknownUnit: return "Device unavailable";
    case Fault::DirectoryFull: return "Too many files";
    case Fault::DiskFull: return "Disk full";
    case Fault::WriteProtected:
    case Fault::SharingViolation: return "Permission denied";
    case Fault::DriveNotReady: return "Disk not ready";
    case Fault::UnknownMedia: return "Disk-media error";
    case Fault::WriteFault: return "Device fault";
    case Fault::DriveFailure: return "Device I/O error";
    default: return "Path/File access error";
  }
}

}  // namespace harpfold::sim::expected
