#include "update/DigestCheck.h"

#include <exception>
#include <memory>
#include <optional>

namespace tolvane::update {

bool DigestCheck::Holds(const std::string& path, std::int64_t size, std::uint32_t stamp,
                        const platform::Sha256Digest& digest) {
  const CheckedFile file{size, stamp, digest};
  // A kept check stands for the bytes only while nobody but the installer could
  // have written the file since: anyone who may write it can put other bytes in
  // and set the stamp back. The installation's folders refuse other users, so a
  // file whose owner is not the installer's, or whose list lets others write (a
  // file another user put there, or one in a folder that is still open), is hashed
  // again. Another user cannot forge that: a file they make is theirs, and only
  // the owner or an administrator can change a list.
  if (state_.IsChecked(path, file)) {
    if (fs_.OnlyInstallerMayWrite(path)) return true;
    log_.Event(path + " may have been changed by another user: checked against its digest again");
  }

  const std::unique_ptr<platform::Sha256> hash = keys_.NewSha256();
  const bool read = hash && fs_.ReadBlocks(path, [&hash](const char* data, std::size_t count) {
    hash->Update(data, count);
    return true;
  });
  const std::optional<platform::Sha256Digest> found = read ? hash->Finish() : std::nullopt;
  if (!found) {
    log_.Event(path + " cannot be read to check it against its digest");
    return false;
  }
  if (*found != digest) {
    log_.Event(path + " does not hold its row's digest");
    return false;
  }
  log_.Event(path + " checked against its digest once");
  state_.RecordChecked(path, file);
  return true;
}

std::optional<platform::Sha256Digest> DigestCheck::DigestOf(const std::string& path) {
  const std::optional<std::uint32_t> stamp = fs_.LocalDosStamp(path);
  const std::optional<CheckedFile> kept = state_.Checked(path);
  if (stamp && kept && kept->stamp == *stamp) {
    try {
      if (fs_.LengthOpenedForReadWrite(path) == kept->size) return kept->digest;
    } catch (const std::exception&) {
      // Hashed below, if it can be read at all.
    }
  }
  const std::unique_ptr<platform::Sha256> hash = keys_.NewSha256();
  const bool read = hash && fs_.ReadBlocks(path, [&hash](const char* data, std::size_t count) {
    hash->Update(data, count);
    return true;
  });
  return read ? hash->Finish() : std::nullopt;
}

void DigestCheck::RecordInstalled(const std::string& path, const platform::Sha256Digest& digest,
                                  const std::string& heldAt) {
  const std::optional<std::uint32_t> stamp = fs_.LocalDosStamp(heldAt);
  if (!stamp) return;
  try {
    state_.RecordChecked(path, {fs_.LengthOpenedForReadWrite(heldAt), *stamp, digest});
  } catch (const std::exception&) {
    // Not kept: the next run hashes it once.
  }
}

}  // namespace tolvane::update
