/*
 * Files a next build's digest in the release state with the file's size and stamp, and gives it
 * back only while both still match. Writing and reading both describe the file through FileAsItIs,
 * so like is compared with like.
 */
#include "update/VerifiedNextBuild.h"

namespace tolvane::update {

namespace {

// The file at `path` by its size and stamp, the digest left for the caller.
std::optional<CheckedFile> FileAsItIs(platform::FileSystem& fs, const std::string& path) {
  std::optional<std::int64_t> size;
  fs.FindEach(path, [&size](const platform::FindEntry& entry) {
    if ((entry.attributes & platform::kAttrDirectory) == 0) {
      size = static_cast<std::int64_t>(entry.size);
    }
    return false;
  });
  // Still empty when nothing was found at the path or the entry is a folder.
  if (!size) return std::nullopt;
  return CheckedFile{*size, fs.LocalDosStamp(path).value_or(0), {}};
}

}  // namespace

bool KeepVerifiedNextBuild(platform::FileSystem& fs, ReleaseState& state, const std::string& path,
                           const platform::Sha256Digest& digest) {
  std::optional<CheckedFile> file = FileAsItIs(fs, path);
  if (!file) return false;
  file->digest = digest;
  state.RecordChecked(path, *file);
  // A state with nothing new to write counts as kept, without a save.
  return !state.Changed() || state.Save(fs);
}

std::optional<platform::Sha256Digest> VerifiedDigestOf(platform::FileSystem& fs,
                                                       const std::string& path) {
  const std::optional<ReleaseState> state = ReleaseState::Load(fs, 0);
  if (!state) return std::nullopt;
  const std::optional<CheckedFile> kept = state->Checked(path);
  const std::optional<CheckedFile> now = FileAsItIs(fs, path);
  if (!kept || !now || kept->size != now->size || kept->stamp != now->stamp) return std::nullopt;
  return kept->digest;
}

}  // namespace tolvane::update
