#pragma once
// A second, plain reading of Name=Value text for the fuzz targets to compare the
// real one with: one pass over the characters, no searching.

#include <string>
#include <vector>

namespace tolvane::fuzz {

// Lines end at CR LF, CR or LF; the text ends at its first zero byte; a break at
// the very end opens no empty line.
inline std::vector<std::string> ModelLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

inline char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The first line (read as its first 4096 characters) whose name before its first
// "=" is `key` in any ASCII letter case: what follows that "=".
inline std::string ModelValue(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& line : lines) {
    std::size_t i = 0;
    const std::size_t end = line.size() < 4096 ? line.size() : 4096;
    bool same = true;
    while (i < end && line[i] != '=') {
      same = same && i < key.size() && Upper(line[i]) == Upper(key[i]);
      ++i;
    }
    if (i == end || !same || i != key.size()) continue;
    return line.substr(i + 1, end - i - 1);
  }
  return std::string();
}

}  // namespace tolvane::fuzz
