#include "update/FreeSpaceCheck.h"

#include <cctype>

#include "platform/AsciiCase.h"
#include "update/Places.h"

namespace tolvane::update {

namespace {

// The drive root a full path lies on, upper-cased; empty for any other path.
std::string VolumeOf(platform::FileSystem& fs, const std::string& path) {
  const std::string full = fs.FullLongPath(path).value_or(path);
  if (full.size() < 3 || !std::isalpha(static_cast<unsigned char>(full[0])) || full[1] != ':' ||
      full[2] != '\\') {
    return std::string();
  }
  return platform::AsciiUpper(full.substr(0, 3));
}

// A listed size as a non-negative number, or nothing (the queue reads it with
// the errors of its own later).
std::optional<std::int64_t> SizeOf(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::int64_t HeldBy(platform::FileSystem& fs, const std::string& part) {
  std::int64_t length = 0;
  fs.FindEach(part, [&length](const platform::FindEntry& e) {
    if ((e.attributes & platform::kAttrDirectory) == 0) length = static_cast<std::int64_t>(e.size);
    return false;
  });
  return length;
}

}  // namespace

std::map<std::string, std::int64_t> BytesNeededByVolume(const DownloadQueue& queue,
                                                        platform::FileSystem& fs) {
  std::map<std::string, std::int64_t> needed;
  for (const QueuedFile& row : queue) {
    const std::optional<std::int64_t> size = SizeOf(row.size);
    if (!size) continue;
    const std::string volume = VolumeOf(fs, row.LocalPath());
    if (volume.empty()) continue;
    const std::int64_t held = HeldBy(fs, PartFileOf(row.LocalPath()));
    needed[volume] += held < *size ? *size - held : 0;
  }
  return needed;
}

std::optional<std::string> ShortOfSpace(const DownloadQueue& queue, platform::FileSystem& fs) {
  for (const auto& [volume, bytes] : BytesNeededByVolume(queue, fs)) {
    const std::optional<std::uint64_t> free = fs.FreeSpace(volume);
    if (free && static_cast<std::uint64_t>(bytes) > *free) {
      return "it needs " + std::to_string(bytes) + " bytes on " + volume + " and " +
             std::to_string(*free) + " are free";
    }
  }
  return std::nullopt;
}

}  // namespace tolvane::update
