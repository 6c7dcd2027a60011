#pragma once
// The one way a file comes from the server: into a part file beside its target,
// never past its expected size, checked, then put in place in one step. A failure
// at any point removes the part file and leaves the target as it was, byte for
// byte.

#include <cstdint>
#include <functional>
#include <string>

#include "net/Ftp.h"
#include "platform/FileSystem.h"

namespace tolvane::update {

class SafeDownload {
 public:
  // Decides whether a part file may replace its target, and may stamp it first.
  // `complete` is true when the download ended normally with exactly the expected
  // size. An error it raises leaves Fetch after the part file is removed.
  using Acceptance = std::function<bool(const std::string& part, bool complete)>;

  SafeDownload(net::FtpSession& session, platform::FileSystem& fs) : session_(session), fs_(fs) {}

  // Downloads `source` from the server's current folder. The transfer stops as
  // soon as more than `expectedSize` bytes arrive. True when the target now holds
  // the new file.
  bool Fetch(const std::string& source, const std::string& target, std::int64_t expectedSize,
             const Acceptance& accept);

  // Accepts a part file that arrived whole.
  static bool WhenComplete(const std::string&, bool complete) { return complete; }

 private:
  net::FtpSession& session_;
  platform::FileSystem& fs_;
};

// Creates or empties `path` and downloads `source` from the server's current
// folder into it. Raises on any failure; the file then stays as far as written.
void DownloadInto(net::FtpSession& session, platform::FileSystem& fs, const std::string& source,
                  const std::string& path);

}  // namespace tolvane::update
