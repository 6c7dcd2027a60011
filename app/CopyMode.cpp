#include "app/CopyMode.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "update/Places.h"
#include "update/RunLog.h"
#include "update/VerifiedNextBuild.h"

namespace tolvane::app {

namespace {

using update::JoinPath;

// Why a step failed, or nothing when it went through.
using Failure = std::optional<std::string>;

// Copies `from` into a fresh `to`, flushed to the disk; `copied` is the length read.
Failure WriteCopy(platform::FileSystem& fs, const std::string& from, const std::string& to,
                  std::int64_t& copied) {
  copied = 0;
  try {
    const std::unique_ptr<platform::WritableFile> file = fs.CreateOrTruncate(to);
    std::optional<std::uint32_t> writeError;
    const bool read = fs.ReadBlocks(from, [&](const char* data, std::size_t size) {
      try {
        file->Write(data, size);
      } catch (const platform::IoFailure& e) {
        writeError = e.code();
        return false;
      }
      copied += static_cast<std::int64_t>(size);
      return true;
    });
    if (writeError) return "writing the copy failed (error " + std::to_string(*writeError) + ")";
    if (!read) return std::string(update::kNextBuild) + " could not be read";
    file->Flush();
    file->Close();
  } catch (const platform::IoFailure& e) {
    return "the copy could not be written (error " + std::to_string(e.code()) + ")";
  }
  return std::nullopt;
}

// Reads the copy back as the file system now holds it: its length must be the
// length read from the next build, and its SHA-256 the verified one when one is
// kept.
Failure CheckCopy(platform::FileSystem& fs, const platform::ReleaseSignature& keys,
                  const std::string& copy, std::int64_t expectedLength,
                  const std::optional<platform::Sha256Digest>& verified) {
  std::unique_ptr<platform::Sha256> hash;
  if (verified) {
    hash = keys.NewSha256();
    if (!hash) return std::string("no SHA-256 to check the copy with");
  }
  std::int64_t length = 0;
  const bool read = fs.ReadBlocks(copy, [&](const char* data, std::size_t size) {
    length += static_cast<std::int64_t>(size);
    if (hash) hash->Update(data, size);
    return true;
  });
  if (!read) return std::string("the copy could not be read back");
  if (length != expectedLength) {
    return "the copy holds " + std::to_string(length) + " of " + std::to_string(expectedLength) +
           " bytes";
  }
  if (verified && hash->Finish() != *verified) {
    return std::string("the copy is not the next build the run verified");
  }
  return std::nullopt;
}

// Renames `copy` over `updater`, again while the old updater still holds its
// file: Windows refuses to replace a running program's file (access denied) or
// one held open (sharing violation). The fixed wait before the copy does not
// always cover the old updater's end, and losing the race would start it again.
Failure ReplaceUpdater(platform::FileSystem& fs, platform::Clock& clock, const std::string& copy,
                       const std::string& updater) {
  const auto held = [](std::uint32_t code) {
    return code == platform::kErrorSharingViolation || code == platform::kErrorAccessDenied;
  };
  std::uint32_t code = fs.ReplaceFile(copy, updater);
  for (std::uint32_t waited = 0; held(code) && waited < kCopyRetryLimitMs;
       waited += kCopyRetryIntervalMs) {
    clock.Sleep(kCopyRetryIntervalMs);
    code = fs.ReplaceFile(copy, updater);
  }
  if (code != 0) return "the rename failed (error " + std::to_string(code) + ")";
  return std::nullopt;
}

// Puts the next build in the updater's place, or leaves the updater as it was and
// removes the copy.
Failure SwapInNextBuild(platform::FileSystem& fs, platform::Clock& clock,
                        const platform::ReleaseSignature& keys, const std::string& next,
                        const std::string& updater) {
  // A build with release keys puts in place only the very file its run verified:
  // without a kept digest for it (none kept, or one about an earlier file of that
  // name) the old updater stays. A build without keys checks the copy's length.
  const std::optional<platform::Sha256Digest> verified =
      keys.HasReleaseKey() ? update::VerifiedDigestOf(fs, next) : std::nullopt;
  if (keys.HasReleaseKey() && !verified) {
    return std::string("no digest verified by the run is kept for ") + update::kNextBuild +
           " as it is now";
  }
  // Named as a download's part file beside the updater: a run removes one that a
  // killed copy mode left.
  const std::string copy = update::PartFileOf(updater);
  std::int64_t copied = 0;
  Failure failure = WriteCopy(fs, next, copy, copied);
  if (!failure) failure = CheckCopy(fs, keys, copy, copied, verified);
  if (!failure) failure = ReplaceUpdater(fs, clock, copy, updater);
  if (failure) fs.DeleteFile(copy);
  return failure;
}

}  // namespace

int RunCopyMode(platform::FileSystem& fs, platform::Clock& clock, platform::Shell& shell,
                const platform::ReleaseSignature& keys) {
  clock.Sleep(kCopyStartDelayMs);

  // Both files are taken from the working directory, never from this program's folder.
  const std::string folder = fs.CurrentDirectory();
  const std::string next = JoinPath(folder, update::kNextBuild);
  const std::string updater = JoinPath(folder, update::kUpdaterFile);

  update::RunLog log(fs, clock, update::kRunLog);
  const Failure failure = SwapInNextBuild(fs, clock, keys, next, updater);
  // Quendro.exe stays: the new build's run removes it once it runs.
  log.Event(failure ? "copy mode: " + updater + " kept as it was: " + *failure
                    : "copy mode: " + next + " put in place of " + updater);
  log.Flush();

  // Started by its full name in the working directory: a bare name could find the
  // copy in this program's own folder first.
  shell.Open(0, updater, "", folder);
  return 0;
}

}  // namespace tolvane::app
