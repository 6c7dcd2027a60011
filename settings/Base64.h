#pragma once
// Base64 over the standard alphabet of RFC 4648, with "=" padding.

#include <string>
#include <string_view>

namespace tolvane::settings {

// Decodes whole groups of four characters from the start; a final group of fewer
// than four characters (such as a trailing line break) is ignored. A group whose
// fourth character is "=" gives two bytes, one whose third is "=" gives one.
// Padding ends only its own group: the groups after it are decoded too.
std::string Base64Decode(std::string_view text);

// Encodes with "=" padding, all on one line.
std::string Base64Encode(std::string_view bytes);

}  // namespace tolvane::settings
