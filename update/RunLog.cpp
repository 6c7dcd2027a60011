/*
 * Collects time-stamped event lines in memory and appends them to the log file in batches, moving
 * a file that has grown too large aside first. The destructor writes what is left, so the file
 * system must outlive this object.
 */
#include "update/RunLog.h"

#include <cstdio>
#include <exception>

#include "fsutil/FileHelpers.h"

namespace tolvane::update {

namespace {

constexpr std::size_t kBufferLimit = 64 * 1024;

}  // namespace

RunLog::RunLog(platform::FileSystem& fs, const platform::Clock& clock, std::string path)
    : fs_(fs), clock_(clock), path_(std::move(path)) {}

RunLog::~RunLog() { Flush(); }

void RunLog::Event(const std::string& text) {
  try {
    const platform::LocalTime now = clock_.LocalNow();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", now.date.year,
                  now.date.month, now.date.day, now.hour, now.minute, now.second, now.millisecond);
    std::string line = stamp;
    const std::size_t length = text.size() < kMaxLine ? text.size() : kMaxLine;
    for (std::size_t i = 0; i < length; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      // Without the unsigned type, bytes above 127 could be negative and turn into blanks.
      line += c < 32 || c == 127 ? ' ' : text[i];
    }
    if (length < text.size()) line += "...";
    line += "\r\n";
    buffer_ += line;
    if (buffer_.size() >= kBufferLimit) Flush();
  } catch (const std::exception&) {
    // The log never changes the run.
  }
}

void RunLog::Flush() {
  if (buffer_.empty()) return;
  try {
    // Looked up once; later flushes add up what they append.
    if (!fileSize_) fileSize_ = fsutil::GetFileSizeByName(fs_, path_);
    // 500000 bytes on disk and 30000 buffered exceed 524288, so the file rolls first. An empty one
    // never does.
    if (*fileSize_ > 0 && *fileSize_ + static_cast<std::int64_t>(buffer_.size()) > kRollSize) {
      // The older half goes to .1, so the two files stay under twice the roll size.
      if (fs_.ReplaceFile(path_, path_ + ".1") == 0) fileSize_ = 0;
    }
    if (fs_.AppendToFile(path_, buffer_)) {
      *fileSize_ = (*fileSize_ < 0 ? 0 : *fileSize_) + static_cast<std::int64_t>(buffer_.size());
    }
  } catch (const std::exception&) {
  }
  // Cleared after a failed write too: those events are lost, but the buffer cannot keep growing.
  buffer_.clear();
}

}  // namespace tolvane::update
