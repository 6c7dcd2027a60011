#include "update/CustomerFiles.h"

#include <exception>

#include "update/Places.h"
#include "update/ReleaseCheck.h"

namespace tolvane::update {

namespace {

// The gauge's maximum is a 32-bit integer: a size keeps its low 32 bits.
int LowInt32(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

}  // namespace

std::optional<std::int64_t> CustomerFiles::RemoteSize(const std::string& name,
                                                      std::int64_t maxSize) {
  if (!s_.session.Connected()) return std::nullopt;
  std::int64_t size = 0;
  try {
    size = s_.session.Size(name);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // The size goes through the gauge, whose maximum keeps 32 bits: a size whose
  // low half reads -1 counts as missing.
  s_.gauge.SetMaxValue(LowInt32(size));
  if (s_.gauge.MaxValue() == -1) return std::nullopt;
  if (size > maxSize) {
    s_.log.Event(name + " refused: " + std::to_string(size) + " bytes is more than " +
                 std::to_string(maxSize));
    return std::nullopt;
  }
  return size;
}

bool CustomerFiles::RemoteFileExists(const std::string& name) {
  try {
    return s_.session.Size(name) > 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool CustomerFiles::Fetch(const WantedFile& file) {
  if (!s_.session.Connected()) return false;
  s_.gauge.SetMaxValue(LowInt32(file.size));
  const bool fetched = s_.download.Fetch(file.name, JoinPath(file.folder, file.name),
                                         {file.size, file.digest}, SafeDownload::WhenComplete);
  const std::string done = file.digest ? "done, as signed" : "done";
  s_.log.Event("download " + file.name + ": " + std::to_string(s_.download.LastBytes()) +
               " bytes, " + (fetched ? done : "failed (" + s_.download.LastFailure() + ")"));
  return fetched;
}

bool CustomerFiles::LocalFileIs(const WantedFile& file) {
  const std::string path = JoinPath(file.folder, file.name);
  if (LocalSize(path) != static_cast<std::uint64_t>(file.size)) return false;
  if (!file.digest) return true;
  const std::optional<std::string> bytes = s_.fs.ReadWholeFile(path);
  if (!bytes || static_cast<std::int64_t>(bytes->size()) != file.size) return false;
  return Sha256Of(*bytes, s_.keys) == *file.digest;
}

std::optional<std::uint64_t> CustomerFiles::LocalSize(const std::string& path) {
  std::optional<std::uint64_t> size;
  s_.fs.FindEach(path, [&size](const platform::FindEntry& entry) {
    if ((entry.attributes & platform::kAttrDirectory) == 0) size = entry.size;
    return false;
  });
  return size;
}

}  // namespace tolvane::update
