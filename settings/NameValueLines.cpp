/*
 * Cuts a text into lines, after which values are looked up by name in a scan from the top, so of
 * two lines with the same name the earlier one wins.
 */
#include "settings/NameValueLines.h"

#include <algorithm>

namespace tolvane::settings {
namespace {

constexpr std::size_t kLineReadLimit = 4096;

}  // namespace

std::vector<std::string> SplitLines(const std::string& text) {
  // Without a zero byte find gives npos, the largest size, and the minimum is the whole text.
  const std::size_t end = std::min(text.find('\0'), text.size());
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < end) {
    std::size_t stop = start;
    while (stop < end && text[stop] != '\r' && text[stop] != '\n') ++stop;
    lines.emplace_back(text, start, stop - start);
    // CR is stepped over before LF so that CR LF counts as one break, not two.
    if (stop < end && text[stop] == '\r') ++stop;
    if (stop < end && text[stop] == '\n') ++stop;
    start = stop;
  }
  return lines;
}

std::string ValueByName(const std::vector<std::string>& lines, const std::string& key,
                        const platform::Locale& locale) {
  for (const std::string& whole : lines) {
    const std::string line = whole.substr(0, kLineReadLimit);
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (!locale.EqualIgnoringCase(line.substr(0, equals), key)) continue;
    const std::size_t valueStart = key.size() + 1;
    // A line "Name=" gives the same empty text as a missing name.
    return valueStart < line.size() ? line.substr(valueStart) : std::string();
  }
  return std::string();
}

}  // namespace tolvane::settings
