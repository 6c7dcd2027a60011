#pragma once
// The run's log for whoever supports the installation: one line per event with the
// local time, appended to Tolvane.log in the product folder by every run. The log
// stays under 1 MiB: past half of that, the file becomes Tolvane.log.1 (replacing
// the older one) and a new one starts. Nothing secret goes in: callers pass no
// password, passphrase or settings text. A failure to write changes nothing.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace tolvane::update {

class RunLog {
 public:
  static constexpr std::int64_t kRollSize = 512 * 1024;
  static constexpr std::size_t kMaxLine = 1024;

  RunLog(platform::FileSystem& fs, const platform::Clock& clock, std::string path);
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // One event; control characters become blanks and a long text is cut.
  void Event(const std::string& text);
  // Writes what is buffered. Events are buffered so that a long list costs one
  // write per batch, not one per row.
  void Flush();

 private:
  platform::FileSystem& fs_;
  const platform::Clock& clock_;
  const std::string path_;
  std::string buffer_;
  std::optional<std::int64_t> fileSize_;
};

}  // namespace tolvane::update
