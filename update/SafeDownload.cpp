#include "update/SafeDownload.h"

#include <exception>
#include <memory>

#include "fsutil/FileHelpers.h"
#include "update/Places.h"

namespace tolvane::update {

namespace {

class FileSink : public net::DataSink {
 public:
  explicit FileSink(platform::WritableFile& file) : file_(file) {}
  void Write(const char* data, std::size_t size) override {
    file_.Write(data, size);
    written_ += static_cast<std::int64_t>(size);
  }
  std::int64_t Written() const { return written_; }

 private:
  platform::WritableFile& file_;
  std::int64_t written_ = 0;
};

// Refuses the first bytes beyond the expected size: a server that sends more than
// it announced cannot fill the disk, and the download fails there.
class BoundedSink : public net::DataSink {
 public:
  BoundedSink(net::DataSink& inner, std::int64_t limit) : inner_(inner), limit_(limit) {}
  void Write(const char* data, std::size_t size) override {
    received_ += static_cast<std::int64_t>(size);
    if (received_ > limit_) throw net::FtpError("the server sent more than the expected size");
    inner_.Write(data, size);
  }

 private:
  net::DataSink& inner_;
  std::int64_t limit_;
  std::int64_t received_ = 0;
};

}  // namespace

void DownloadInto(net::FtpSession& session, platform::FileSystem& fs, const std::string& source,
                  const std::string& path) {
  const std::unique_ptr<platform::WritableFile> file = fs.CreateOrTruncate(path);
  FileSink sink(*file);
  session.Get(source, sink);
  file->Close();
}

bool SafeDownload::Fetch(const std::string& source, const std::string& target,
                         std::int64_t expectedSize, const Acceptance& accept) {
  const std::string part = PartFileOf(target);
  bool complete = false;
  try {
    const std::unique_ptr<platform::WritableFile> file = fs_.CreateOrTruncate(part);
    FileSink sink(*file);
    BoundedSink bounded(sink, expectedSize < 0 ? 0 : expectedSize);
    session_.Get(source, bounded);
    file->Close();
    complete = sink.Written() == expectedSize;
  } catch (const std::exception&) {
    // Judged below like any incomplete download.
  }

  bool accepted = false;
  try {
    accepted = accept(part, complete);
  } catch (...) {
    fsutil::DeleteIfExists(fs_, part);
    throw;
  }
  if (!accepted) {
    fsutil::DeleteIfExists(fs_, part);
    return false;
  }
  if (fs_.ReplaceFile(part, target) == 0) return true;
  fs_.DeleteFile(part);
  return false;
}

}  // namespace tolvane::update
