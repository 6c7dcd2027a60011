#pragma once
// Text-to-number conversions of the update run, with the run time's error texts.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tolvane::update {

// A text that does not read as the number, date or time it should be.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Blanks and control characters (codes 0 to 32) removed from both ends.
std::string Trim(const std::string& text);

// A 32-bit signed decimal integer with an optional sign; blanks around it are
// allowed. Anything else, or a number out of range, raises
// ConvertError("'<text>' is not a valid integer value").
std::int32_t StrToInt(const std::string& text);

// The ASCII letters a to z made capitals, as Windows folds file names; every
// other byte unchanged.
std::string UpperAscii(std::string text);

}  // namespace tolvane::update
