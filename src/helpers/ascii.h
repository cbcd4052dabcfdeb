// Letter case as the program knows it: ASCII only; bytes from 0x80 are no
// letters, whatever the code page.
#pragma once

#include <string_view>

namespace harpfold {

// a-z as A-Z; every other byte as it is.
constexpr char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

// True when the names differ at most in the case of ASCII letters.
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace harpfold
