#pragma once
// The one way a file comes from the server: into a part file beside its target,
// never past its expected size, checked, flushed to the disk, then put in place in
// one step (a rename that is itself written through). A failure at any point
// removes the part file and leaves the target as it was, byte for byte.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "net/Ftp.h"
#include "platform/FileSystem.h"
#include "platform/ReleaseSignature.h"

namespace tolvane::update {

class SafeDownload {
 public:
  // Decides whether a part file may replace its target, and may stamp it first.
  // `complete` is true when the download ended normally with exactly the expected
  // size (and digest, when one is expected). An error it raises leaves Fetch after
  // the part file is removed.
  using Acceptance = std::function<bool(const std::string& part, bool complete)>;

  struct Expected {
    std::int64_t size = 0;
    std::optional<platform::Sha256Digest> digest;  // checked as the bytes arrive
  };

  // With release keys every download's SHA-256 is computed as its bytes arrive.
  SafeDownload(net::FtpSession& session, platform::FileSystem& fs,
               const platform::ReleaseSignature& keys)
      : session_(session), fs_(fs), keys_(keys) {}

  // Downloads `source` from the server's current folder. The transfer stops as
  // soon as more than the expected size has arrived. True when the target now
  // holds the new file.
  bool Fetch(const std::string& source, const std::string& target, const Expected& expected,
             const Acceptance& accept);

  // The SHA-256 of the last download's bytes, when it was computed.
  const std::optional<platform::Sha256Digest>& LastDigest() const { return lastDigest_; }
  // The last download's byte count and, when it did not arrive whole, why.
  std::int64_t LastBytes() const { return lastBytes_; }
  const std::string& LastFailure() const { return lastFailure_; }

  // Accepts a part file that arrived whole.
  static bool WhenComplete(const std::string&, bool complete) { return complete; }

 private:
  net::FtpSession& session_;
  platform::FileSystem& fs_;
  const platform::ReleaseSignature& keys_;
  std::optional<platform::Sha256Digest> lastDigest_;
  std::int64_t lastBytes_ = 0;
  std::string lastFailure_;
  std::set<std::string> cleanedFolders_;  // stale part files removed this run
};

// A small file (a signature) straight into memory: nothing when the server has
// none, the transfer fails, or it is larger than `maxSize`.
std::optional<std::string> FetchSmallFile(net::FtpSession& session, const std::string& source,
                                          std::size_t maxSize);

// Creates or empties `path` and downloads `source` from the server's current
// folder into it, failing once more than `maxSize` bytes arrive. Raises on any
// failure; the file then stays as far as written.
void DownloadInto(net::FtpSession& session, platform::FileSystem& fs, const std::string& source,
                  const std::string& path, std::int64_t maxSize);

}  // namespace tolvane::update
