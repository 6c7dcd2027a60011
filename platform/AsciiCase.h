#pragma once
// Windows compares file names without regard to ASCII letter case; other bytes
// (the code page's letters) compare as they are.

#include <algorithm>
#include <string>

namespace tolvane::platform {

inline char FoldAsciiCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldAsciiCase(x) == FoldAsciiCase(y);
         });
}

// A name with its ASCII letters upper-cased, a key that compares as Windows does.
inline std::string AsciiUpper(std::string text) {
  for (char& c : text) c = FoldAsciiCase(c);
  return text;
}

// The order of the upper-cased names, bytes compared unsigned.
inline bool LessIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(FoldAsciiCase(x)) <
           static_cast<unsigned char>(FoldAsciiCase(y));
  });
}

}  // namespace tolvane::platform
