#pragma once
// What a build with release keys keeps between runs: the highest release serial it
// accepted, with the SHA-256 of the list accepted under it, so that no older list
// and no other list under the same serial runs again; and the files found to hold
// their row's digest, so that each is hashed once and then trusted while its path,
// size, stamp and digest stay.
//
// It lives in a folder of its own that no list line may touch (ListInterpreter
// skips them), in a text file with CR LF line ends:
//
//   Tolvane release state 1
//   serial <decimal> <the list's SHA-256 as 64 lowercase hex digits, or "-">
//   customer <decimal> <the signed version file's SHA-256, 64 lowercase hex digits>
//   checked <size, decimal> <DOS stamp, 8 hex digits> <SHA-256, 64 hex> <PATH>
//
// the "customer" line (the highest version-file serial taken, with the bytes
// taken under it) only once a signed version file was taken; one "checked" line
// per file, its path upper-cased (Windows ignores letter case).
// The file is never rewritten in place: a whole new one is written beside it and
// put in its place in one step.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/ReleaseSignature.h"

namespace tolvane::update {

inline constexpr const char* kReleaseStateFolder = "C:\\Ombrix\\Tessaline\\ReleaseState";
inline constexpr const char* kReleaseStateFile = "C:\\Ombrix\\Tessaline\\ReleaseState\\State.txt";
// The next state, written whole before it replaces the file above.
inline constexpr const char* kReleaseStateNext = "C:\\Ombrix\\Tessaline\\ReleaseState\\State.new";
// Where earlier builds kept the serial alone; read only while there is no state.
inline constexpr const char* kOldSerialFile = "C:\\Ombrix\\Tessaline\\ReleaseSerial.txt";

// Makes the state's folder (and the folders above it); false when it cannot be.
bool MakeReleaseStateFolder(platform::FileSystem& fs);

// A file as it was when it was found to hold `digest`.
struct CheckedFile {
  std::int64_t size = 0;
  std::uint32_t stamp = 0;  // its local MS-DOS stamp
  platform::Sha256Digest digest{};

  bool operator==(const CheckedFile& o) const {
    return size == o.size && stamp == o.stamp && digest == o.digest;
  }
};

class ReleaseState {
 public:
  enum class Source { kFresh, kOldSerial, kStateFile };

  // A fresh installation's state: lists from `minimumSerial` on are accepted.
  explicit ReleaseState(std::uint64_t minimumSerial = 0) : serial_(minimumSerial) {}

  // The kept state, never below `minimumSerial`. With no state file, a fresh one,
  // starting from the serial of the old serial file when that holds one. Nothing
  // when the state file is there but cannot be read or is not in the format: the
  // caller then refuses the list rather than start over.
  static std::optional<ReleaseState> Load(platform::FileSystem& fs, std::uint64_t minimumSerial);

  // Writes the whole state to kReleaseStateNext, flushes it to the disk, closes it
  // and puts it in place of kReleaseStateFile in one step (making the folder
  // first). True when the state file now holds this state; on any failure it holds
  // what it held before.
  bool Save(platform::FileSystem& fs);

  // Writes the whole state to `path` and flushes it to the disk, for a release's
  // commit to put in place of kReleaseStateFile with the release's files. True
  // when it is there whole.
  bool StageAt(platform::FileSystem& fs, const std::string& path) const;
  // A commit put the staged state in place: it is what is kept now.
  void MarkKept() { changed_ = false; }

  // The state file's text, and the state that text holds (nothing when it is not
  // exactly in the format).
  std::string Text() const;
  static std::optional<ReleaseState> Parse(std::string_view text);

  Source source() const { return source_; }
  // The lowest serial a list may carry.
  std::uint64_t Serial() const { return serial_; }
  const std::optional<platform::Sha256Digest>& ListDigest() const { return listDigest_; }

  // Why a list with this serial and digest must not run: its serial is below the
  // kept one, or it is the kept one but the list accepted under it had other bytes.
  // Nothing when it may run (a newer serial, or the same list again).
  std::optional<std::string> Refusal(std::uint64_t serial,
                                     const platform::Sha256Digest& listDigest) const;
  // Keeps this serial and list digest as the accepted ones.
  void Accept(std::uint64_t serial, const platform::Sha256Digest& listDigest);

  // The same for the customer folder's signed version file: its serial below the
  // kept one, or the kept one for a file with other bytes.
  std::optional<std::string> CustomerFolderRefusal(
      std::uint64_t serial, const platform::Sha256Digest& versionFileDigest) const;
  void AcceptCustomerFolder(std::uint64_t serial, const platform::Sha256Digest& versionFileDigest);

  // True when `path` was found to hold `file.digest` at that size and stamp.
  bool IsChecked(const std::string& path, const CheckedFile& file) const;
  // Keeps that `path` holds `file.digest` at that size and stamp.
  void RecordChecked(const std::string& path, const CheckedFile& file);
  // What was kept for `path`, whatever its size and stamp now.
  std::optional<CheckedFile> Checked(const std::string& path) const;
  // Drops every kept check, so that each file is hashed once more.
  void ForgetChecked();
  bool HasChecked() const { return !checked_.empty(); }

  // True when the state differs from what was loaded or last saved.
  bool Changed() const { return changed_; }

 private:
  std::uint64_t serial_ = 0;
  std::optional<platform::Sha256Digest> listDigest_;
  std::uint64_t customerSerial_ = 0;
  std::optional<platform::Sha256Digest> customerDigest_;
  std::map<std::string, CheckedFile> checked_;  // by upper-cased path
  Source source_ = Source::kFresh;
  bool changed_ = false;
};

}  // namespace tolvane::update
