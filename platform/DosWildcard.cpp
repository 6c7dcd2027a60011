#include "platform/DosWildcard.h"

#include <utility>
#include <vector>

#include "platform/AsciiCase.h"

namespace tolvane::platform {

bool DosWildcardMatch(const std::string& pattern, const std::string& name) {
  // FindFirstFile's translation of a mask into the file system's DOS wildcards:
  // "?" may match nothing before a dot or at the end, "." before a wildcard or at
  // the end may match the end of the name, "*" before a dot stops at the last dot.
  enum : int { kAny = 256, kDosStar, kDosOne, kDosDot };
  std::vector<int> tokens;
  if (pattern == "*.*") {
    tokens.push_back(kAny);
  } else {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const char c = pattern[i];
      const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
      if (c == '?') {
        tokens.push_back(kDosOne);
      } else if (c == '.' && (next == '?' || next == '*' || next == '\0')) {
        tokens.push_back(kDosDot);
      } else if (c == '*') {
        tokens.push_back(next == '.' ? kDosStar : kAny);
      } else {
        tokens.push_back(static_cast<unsigned char>(FoldAsciiCase(c)));
      }
    }
  }

  const std::size_t n = name.size();
  const std::size_t lastDot = name.rfind('.');
  // matches[j]: the tokens from the current one on match name[j..].
  std::vector<char> matches(n + 1, 0);
  std::vector<char> next(n + 1, 0);
  next[n] = 1;  // no tokens left matches only the end of the name
  for (std::size_t t = tokens.size(); t-- > 0;) {
    const int token = tokens[t];
    for (std::size_t j = n + 1; j-- > 0;) {
      bool match = false;
      switch (token) {
        case kAny:
          match = next[j] || (j < n && matches[j + 1]);
          break;
        case kDosStar: {
          const std::size_t limit = (lastDot != std::string::npos && lastDot >= j) ? lastDot : n;
          for (std::size_t k = j; k <= limit && !match; ++k) match = next[k];
          break;
        }
        case kDosOne:
          match = (j == n || name[j] == '.') ? next[j] : next[j + 1];
          break;
        case kDosDot:
          match = (j < n && name[j] == '.') ? next[j + 1] : (j == n && next[j]);
          break;
        default:
          match =
              j < n && static_cast<unsigned char>(FoldAsciiCase(name[j])) == token && next[j + 1];
          break;
      }
      matches[j] = match ? 1 : 0;
    }
    std::swap(matches, next);
  }
  return next[0] != 0;
}

}  // namespace tolvane::platform
