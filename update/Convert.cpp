/*
 * Cleans and converts short texts byte by byte, with no locale and no shared state.
 */
#include "update/Convert.h"

#include "platform/AsciiCase.h"

namespace tolvane::update {

namespace {

// Without the cast, bytes above 127 would be negative where char is signed and would be trimmed as
// blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string Trim(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

std::int32_t StrToInt(const std::string& text) {
  const auto fail = [&text]() -> ConvertError {
    return ConvertError("'" + text + "' is not a valid integer value");
  };
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t digitsStart = i;
  std::int64_t value = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    // Checked at each digit, so a long run of digits stops before the 64-bit value can overflow.
    // The bound is one above the largest int32 because the sign comes later: "-2147483648" passes,
    // while "2147483648" fails at the last range check.
    if (value > 2147483648LL) throw fail();
    ++i;
  }
  // A lone sign or an empty text ends here.
  if (i == digitsStart) throw fail();
  while (i < n && text[i] == ' ') ++i;
  // Only spaces are skipped, so "12\t" fails although Trim would remove the tab.
  if (i != n) throw fail();
  if (negative) value = -value;
  if (value > 2147483647LL) throw fail();
  return static_cast<std::int32_t>(value);
}

std::string UpperAscii(std::string text) {
  for (char& c : text) c = platform::FoldAsciiCase(c);
  return text;
}

}  // namespace tolvane::update
