#include "update/FreeSpaceCheck.h"

#include <cctype>

#include "platform/AsciiCase.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"

namespace tolvane::update {

namespace {

bool StartsWithDrive(const std::string& path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         path[2] == '\\';
}

// The drive root a full path lies on, upper-cased; empty for any other path.
std::string VolumeOf(platform::FileSystem& fs, const std::string& path) {
  const std::string full = StartsWithDrive(path) ? path : fs.FullLongPath(path).value_or(path);
  if (!StartsWithDrive(full)) return std::string();
  return platform::AsciiUpper(full.substr(0, 3));
}

// A listed size as a non-negative number, or nothing (the queue reads it with
// the errors of its own later): the digits-only reading the version file's sizes
// get too.
std::optional<std::int64_t> SizeOf(const std::string& text) {
  if (text.size() > 18) return std::nullopt;
  const std::optional<std::uint64_t> value = ParseSerial(text);
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

// What the part files of one folder hold already, by name, upper-cased: one
// listing a folder, since a lookup of a part file not there yet costs a search of
// the whole folder on some systems.
class PartLengths {
 public:
  explicit PartLengths(platform::FileSystem& fs) : fs_(fs) {}
  std::int64_t Of(const std::string& part) {
    const std::string folder = FolderOf(part);
    auto it = byFolder_.find(platform::AsciiUpper(folder));
    if (it == byFolder_.end()) {
      std::map<std::string, std::int64_t> lengths;
      fs_.FindEach(folder + kPartMask, [&lengths](const platform::FindEntry& e) {
        if ((e.attributes & platform::kAttrDirectory) == 0) {
          lengths[platform::AsciiUpper(e.name)] = static_cast<std::int64_t>(e.size);
        }
        return true;
      });
      it = byFolder_.emplace(platform::AsciiUpper(folder), std::move(lengths)).first;
    }
    const auto length = it->second.find(platform::AsciiUpper(part.substr(folder.size())));
    return length == it->second.end() ? 0 : length->second;
  }

 private:
  platform::FileSystem& fs_;
  std::map<std::string, std::map<std::string, std::int64_t>> byFolder_;
};

}  // namespace

std::map<std::string, std::int64_t> BytesNeededByVolume(const DownloadQueue& queue,
                                                        platform::FileSystem& fs) {
  std::map<std::string, std::int64_t> needed;
  PartLengths parts(fs);
  for (const QueuedFile& row : queue) {
    const std::optional<std::int64_t> size = SizeOf(row.size);
    if (!size) continue;
    const std::string volume = VolumeOf(fs, row.LocalPath());
    if (volume.empty()) continue;
    const std::int64_t held = parts.Of(PartFileOf(row.LocalPath()));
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
