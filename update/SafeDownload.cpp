#include "update/SafeDownload.h"

#include <exception>
#include <memory>

#include "fsutil/FileHelpers.h"
#include "update/Places.h"

namespace tolvane::update {

namespace {

class FileSink : public net::DataSink {
 public:
  FileSink(platform::WritableFile& file, platform::Sha256* hash = nullptr)
      : file_(file), hash_(hash) {}
  void Write(const char* data, std::size_t size) override {
    file_.Write(data, size);
    if (hash_ != nullptr) hash_->Update(data, size);
    written_ += static_cast<std::int64_t>(size);
  }
  std::int64_t Written() const { return written_; }

 private:
  platform::WritableFile& file_;
  platform::Sha256* hash_;
  std::int64_t written_ = 0;
};

class StringSink : public net::DataSink {
 public:
  explicit StringSink(std::string& text) : text_(text) {}
  void Write(const char* data, std::size_t size) override { text_.append(data, size); }

 private:
  std::string& text_;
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
                  const std::string& path, std::int64_t maxSize) {
  const std::unique_ptr<platform::WritableFile> file = fs.CreateOrTruncate(path);
  FileSink sink(*file);
  BoundedSink bounded(sink, maxSize);
  session.Get(source, bounded);
  file->Close();
}

std::optional<std::string> FetchSmallFile(net::FtpSession& session, const std::string& source,
                                          std::size_t maxSize) {
  std::string text;
  try {
    StringSink sink(text);
    BoundedSink bounded(sink, static_cast<std::int64_t>(maxSize));
    session.Get(source, bounded);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return text;
}

bool SafeDownload::Fetch(const std::string& source, const std::string& target,
                         const Expected& expected, const Acceptance& accept) {
  const std::string part = PartFileOf(target);
  const std::string folder = FolderOf(target);
  if (cleanedFolders_.insert(folder).second) {
    // Left by a run that was killed mid-download; no list names them.
    fsutil::DeleteFilesByMask(fs_, folder + kPartMask);
    fsutil::DeleteFilesByMask(fs_, folder + kOldPartMask);
  }
  bool complete = false;
  lastDigest_.reset();
  lastBytes_ = 0;
  lastFailure_.clear();
  try {
    std::unique_ptr<platform::Sha256> hash;
    if (expected.digest || keys_.HasReleaseKey()) hash = keys_.NewSha256();
    const std::unique_ptr<platform::WritableFile> file = fs_.CreateOrTruncate(part);
    FileSink sink(*file, hash.get());
    BoundedSink bounded(sink, expected.size < 0 ? 0 : expected.size);
    try {
      session_.Get(source, bounded);
    } catch (...) {
      lastBytes_ = sink.Written();
      throw;
    }
    // On the disk before the rename below can make it the target: a power cut
    // after the rename must not leave a target whose bytes never got written.
    file->Flush();
    file->Close();
    lastBytes_ = sink.Written();
    complete = lastBytes_ == expected.size;
    if (!complete) {
      lastFailure_ = std::to_string(lastBytes_) + " of " + std::to_string(expected.size) + " bytes";
    }
    if (hash) lastDigest_ = hash->Finish();
    // A digest that was asked for and cannot be computed does not match.
    if (complete && expected.digest && lastDigest_ != expected.digest) {
      complete = false;
      lastFailure_ = "its SHA-256 differs from the list's";
    }
  } catch (const std::exception& e) {
    // Judged below like any incomplete download.
    lastFailure_ = e.what();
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
