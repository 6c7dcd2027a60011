#pragma once
// The manifest beside a generated list: one line per listed file with its server
// path, local path, size, stamp and SHA-256, so that the next release can be
// compared with this one. UTF-8, tab-separated.

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::publish {

struct ManifestEntry {
  std::string serverPath;  // "/Tessaline/bin/a.dll"
  std::string localPath;   // "C:\Ombrix\Tessaline\bin\a.dll"
  std::int64_t size = 0;
  std::string stamp;   // the clients' wall-clock time, "yyyy-mm-dd hh:mm:ss"
  std::string sha256;  // hexadecimal
};

std::string ManifestText(const std::vector<ManifestEntry>& entries);

// PublishError naming the file and line for a line that is not an entry.
std::vector<ManifestEntry> ParseManifest(const std::string& text, const std::string& fileName);

}  // namespace tolvane::publish
