// A reading workspace of exactly the size the disk module asks for, in
// vectors, for the hosted tests and tools: a write past it is a write past
// a vector's end, which the sanitizers catch.
#pragma once

#include <cstdint>
#include <vector>

#include "disk/floppy_image.h"

namespace harpfold::testing {

struct FloppyBuffers {
  explicit FloppyBuffers(std::size_t imageBytes, bool withContents = true) {
    const FloppyWorkspaceNeeds needs = floppyWorkspaceNeeds(imageBytes);
    entries.resize(needs.entries);
    names.resize(needs.nameBytes);
    if (withContents) contents.resize(needs.contentBytes);
    claimed.resize(needs.claimedBytes);
  }
  FloppyWorkspace spans() { return {entries, names, contents, claimed}; }
  std::vector<FloppyEntry> entries;
  std::vector<char> names;
  std::vector<std::uint8_t> contents, claimed;
};

}  // namespace harpfold::testing
