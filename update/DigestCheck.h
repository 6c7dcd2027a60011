#pragma once
// Checked once, then trusted by stamp: in a build with release keys, whether a
// file that is current by size and stamp also holds the digest its row names. A
// file is hashed the first time (streamed through the same SHA-256 as downloads);
// a match is kept in the release state with the file's path, size and stamp, so
// that later runs trust it at no cost while all four stay and only the installer
// may write the file (FileSystem::OnlyInstallerMayWrite). Files downloaded with
// their digest are kept the same way.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/FileSystem.h"
#include "platform/ReleaseSignature.h"
#include "update/ReleaseState.h"
#include "update/RunLog.h"

namespace tolvane::update {

class DigestCheck {
 public:
  DigestCheck(platform::FileSystem& fs, const platform::ReleaseSignature& keys, ReleaseState& state,
              RunLog& log)
      : fs_(fs), keys_(keys), state_(state), log_(log) {}

  // True when the file at `path`, of this size and stamp, holds `digest`: known
  // from an earlier check, or hashed now (and then kept when it matches). A file
  // that cannot be read does not hold it.
  bool Holds(const std::string& path, std::int64_t size, std::uint32_t stamp,
             const platform::Sha256Digest& digest);

  // The digest the file at `path` holds now: its kept record's while its size and
  // stamp are the recorded ones, else hashed now (and not kept: nothing vouched for
  // it). Nothing when it cannot be read.
  std::optional<platform::Sha256Digest> DigestOf(const std::string& path);

  // Keeps that the file at `path` holds `digest`, at the size and stamp the file at
  // `heldAt` has now (the same file, or the staged file that will become it).
  void RecordInstalled(const std::string& path, const platform::Sha256Digest& digest,
                       const std::string& heldAt);

 private:
  platform::FileSystem& fs_;
  const platform::ReleaseSignature& keys_;
  ReleaseState& state_;
  RunLog& log_;
};

}  // namespace tolvane::update
