#include "tools/publish/Manifest.h"

#include "tools/publish/PublishError.h"

namespace tolvane::publish {

namespace {

constexpr const char* kHeader =
    "# tolvane-publish manifest: server path, local path, size, stamp, SHA-256\n";

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

std::string ManifestText(const std::vector<ManifestEntry>& entries) {
  std::string text = kHeader;
  for (const ManifestEntry& e : entries) {
    text += e.serverPath + "\t" + e.localPath + "\t" + std::to_string(e.size) + "\t" + e.stamp +
            "\t" + e.sha256 + "\n";
  }
  return text;
}

std::vector<ManifestEntry> ParseManifest(const std::string& text, const std::string& fileName) {
  std::vector<ManifestEntry> entries;
  std::size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = SplitTabs(line);
    bool ok = f.size() == 5 && !f[0].empty() &&
              f[2].find_first_not_of("0123456789") == std::string::npos && !f[2].empty() &&
              f[4].size() == 64;
    ManifestEntry entry;
    if (ok) {
      entry = ManifestEntry{f[0], f[1], std::stoll(f[2]), f[3], f[4]};
    } else {
      throw PublishError(fileName + ":" + std::to_string(number) + ": not a manifest line");
    }
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace tolvane::publish
