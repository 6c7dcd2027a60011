#pragma once
// The one way a file comes from the server: into a part file beside its target,
// never past its expected size, checked, flushed to the disk, then put in place in
// one step (a rename that is itself written through). A failure at any point
// leaves the target as it was, byte for byte, and removes the part file, except
// that a download that may resume keeps what a broken transfer brought for a later
// run to go on from (update/PartResume.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "net/ReleaseServer.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/ReleaseSignature.h"
#include "update/PartResume.h"

namespace tolvane::update {

// How long a transfer may take in all, from the bytes it is to bring: a floor
// for the round trips, and the size at a slow line's pace (64 KiB/s), capped. A
// server that trickles a byte now and then, each within the idle bound, cannot
// hold the window and the main client's start for longer.
struct TransferAllowance {
  std::chrono::milliseconds floor{30000};
  std::int64_t bytesPerSecond = 64 * 1024;
  std::chrono::milliseconds cap{std::chrono::hours(2)};

  std::chrono::milliseconds For(std::int64_t bytes) const;
};

// Bounds the session's transfers while it lives (EndTransfersAt), by the real
// steady clock the session's waits use; lifts the bound when it goes.
class TransferDeadline {
 public:
  TransferDeadline(net::ServerSession& session, std::int64_t bytes,
                   const TransferAllowance& allowance = {});
  ~TransferDeadline();
  TransferDeadline(const TransferDeadline&) = delete;
  TransferDeadline& operator=(const TransferDeadline&) = delete;

 private:
  net::ServerSession& session_;
};

class SafeDownload {
 public:
  // Decides whether a part file may replace its target, and may stamp it first.
  // `complete` is true when the download ended normally with exactly the expected
  // size (and digest, when one is expected). An error it raises leaves Fetch after
  // the part file is removed.
  using Acceptance = std::function<bool(const std::string& part, bool complete)>;

  struct Expected {
    Expected(std::int64_t bytes, std::optional<platform::Sha256Digest> sha256 = std::nullopt,
             std::optional<ResumeKey> key = std::nullopt)
        : size(bytes), digest(std::move(sha256)), resume(std::move(key)) {}

    std::int64_t size = 0;
    std::optional<platform::Sha256Digest> digest;  // checked as the bytes arrive
    // Given: a broken transfer keeps its part file and record, and a download of
    // the same file goes on from a part file kept earlier (REST, then the rest;
    // the whole file again when the server refuses REST).
    std::optional<ResumeKey> resume;
    // Part of a release: an accepted file stays staged in its part file (a resume
    // key is needed) for the release's commit to put in place; a part file staged
    // for the same row earlier, and kept with its record, is taken again without a
    // transfer.
    bool stageOnly = false;
  };

  // With release keys every download's SHA-256 is computed as its bytes arrive (a
  // resumed one's over the part file's bytes first). `clock` dates kept part files.
  SafeDownload(net::ServerSession& session, platform::FileSystem& fs,
               const platform::ReleaseSignature& keys, const platform::Clock& clock,
               TransferAllowance allowance = {})
      : session_(session), fs_(fs), keys_(keys), clock_(clock), allowance_(allowance) {}

  // Downloads `source` from the server's current folder. The transfer stops as
  // soon as more than the expected size has arrived. True when the target now
  // holds the new file (staged: when its part file holds it, checked and kept).
  bool Fetch(const std::string& source, const std::string& target, const Expected& expected,
             const Acceptance& accept);

  // The file in a smaller form, one zstd frame (update/FrameDecoder.h): `source`
  // is fetched as Fetch fetches, into its own part file beside `target` (`form`:
  // its size and digest, checked as it arrives, and its resume key), and only once
  // it is whole and checked is it decoded, with the old file `readPrefix` gives as
  // the prefix of a patch (read only then, so that a form the server lacks costs no
  // memory; empty for a compressed file; nothing: the form is not used), into the
  // target's part file. That is then judged as a whole download
  // is (exactly `expected`'s size and digest, then `accept`) and put in place or
  // staged. The Last* facts are the form's transfer, and the failure the first
  // thing that went wrong (the transfer, the digest, the decoder).
  bool FetchDecoded(const std::string& source, const Expected& form, const std::string& target,
                    const Expected& expected,
                    const std::function<std::optional<std::string>()>& readPrefix,
                    const Acceptance& accept);

  // The SHA-256 of the last download's bytes, when it was computed.
  const std::optional<platform::Sha256Digest>& LastDigest() const { return lastDigest_; }
  // The bytes the last download transferred and, when it did not arrive whole, why.
  std::int64_t LastBytes() const { return lastBytes_; }
  // Where the last download went on from: the length of the part file it resumed,
  // or 0.
  std::int64_t LastResumedFrom() const { return lastResumedFrom_; }
  const std::string& LastFailure() const { return lastFailure_; }
  // The last download stopped because the disk was full; its part file is gone.
  bool LastDiskFull() const { return diskFull_; }
  // The last download took a part file staged earlier, whole, with no transfer.
  bool LastTookStaged() const { return tookStaged_; }
  // What the last staged part file holds (PartIdentity), for its record.
  const std::string& LastIdentity() const { return lastIdentity_; }

  // Accepts a part file that arrived whole.
  static bool WhenComplete(const std::string&, bool complete) { return complete; }

 private:
  // One transfer into the part file: from its start, or from `offset` on after the
  // bytes it holds. False when the server refused to restart there. Sets
  // lastBytes_, and overflowed_ when the server sent more than `size`.
  bool Receive(const std::string& source, const std::string& part, std::int64_t size,
               std::int64_t offset, platform::Sha256* hash);
  std::unique_ptr<platform::Sha256> NewHash(const Expected& expected) const;
  // The part file judged by `accept`, then staged (its identity kept for the
  // commit) or put in place. A refused one is deleted, or kept with its record
  // from `keepRefusedFrom` for a later run to go on from; `dropRecord`: one that
  // replaced its target leaves no record behind.
  bool Conclude(const std::string& part, const std::string& target, bool complete,
                const Expected& expected, const std::string& identity, const Acceptance& accept,
                const std::optional<platform::LocalDate>& keepRefusedFrom, bool dropRecord);

  net::ServerSession& session_;
  platform::FileSystem& fs_;
  const platform::ReleaseSignature& keys_;
  const platform::Clock& clock_;
  const TransferAllowance allowance_;
  std::optional<platform::Sha256Digest> lastDigest_;
  std::int64_t lastBytes_ = 0;
  std::int64_t lastResumedFrom_ = 0;
  bool overflowed_ = false;
  bool diskFull_ = false;  // the part file's writes or the file itself said so
  bool tookStaged_ = false;
  std::string lastIdentity_;
  std::string lastFailure_;
  // By folder, once its stale part files are removed this run: the part files kept
  // there for a download to go on from (DeleteStaleParts).
  std::map<std::string, std::set<std::string>> keptParts_;
};

// A small file (a signature) straight into memory: nothing when the server has
// none, the transfer fails, or it is larger than `maxSize`.
std::optional<std::string> FetchSmallFile(net::ServerSession& session, const std::string& source,
                                          std::size_t maxSize);

// Creates or empties `path` and downloads `source` from the server's current
// folder into it, failing once more than `maxSize` bytes arrive. Raises on any
// failure; the file then stays as far as written.
void DownloadInto(net::ServerSession& session, platform::FileSystem& fs, const std::string& source,
                  const std::string& path, std::int64_t maxSize);

}  // namespace tolvane::update
