#include "update/SafeDownload.h"

#include <exception>
#include <memory>

#include "fsutil/FileHelpers.h"
#include "platform/AsciiCase.h"
#include "update/FrameDecoder.h"
#include "update/Places.h"

namespace tolvane::update {

namespace {

class FileSink : public net::DataSink {
 public:
  FileSink(platform::WritableFile& file, platform::Sha256* hash = nullptr)
      : file_(file), hash_(hash) {}
  void Write(const char* data, std::size_t size) override {
    try {
      file_.Write(data, size);
    } catch (const platform::IoFailure& e) {
      // The transfer may report this as its own failure; the cause is kept.
      diskFull_ = platform::IsDiskFull(e.code());
      throw;
    }
    if (hash_ != nullptr) hash_->Update(data, size);
    written_ += static_cast<std::int64_t>(size);
  }
  std::int64_t Written() const { return written_; }
  bool DiskFull() const { return diskFull_; }

 private:
  platform::WritableFile& file_;
  platform::Sha256* hash_;
  std::int64_t written_ = 0;
  bool diskFull_ = false;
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
    if (received_ > limit_) throw net::ServerError("the server sent more than the expected size");
    inner_.Write(data, size);
  }
  bool Overflowed() const { return received_ > limit_; }

 private:
  net::DataSink& inner_;
  std::int64_t limit_;
  std::int64_t received_ = 0;
};

}  // namespace

std::chrono::milliseconds TransferAllowance::For(std::int64_t bytes) const {
  const std::int64_t rate = bytesPerSecond > 0 ? bytesPerSecond : 1;
  const std::int64_t paced = bytes > 0 ? bytes / rate * 1000 + bytes % rate * 1000 / rate : 0;
  const std::chrono::milliseconds total = floor + std::chrono::milliseconds(paced);
  return total < cap ? total : cap;
}

TransferDeadline::TransferDeadline(net::ServerSession& session, std::int64_t bytes,
                                   const TransferAllowance& allowance)
    : session_(session) {
  session_.EndTransfersAt(std::chrono::steady_clock::now() + allowance.For(bytes));
}

TransferDeadline::~TransferDeadline() { session_.EndTransfersAt(std::nullopt); }

void DownloadInto(net::ServerSession& session, platform::FileSystem& fs, const std::string& source,
                  const std::string& path, std::int64_t maxSize) {
  const std::unique_ptr<platform::WritableFile> file = fs.CreateOrTruncate(path);
  FileSink sink(*file);
  BoundedSink bounded(sink, maxSize);
  const TransferDeadline deadline(session, maxSize);
  session.Get(source, bounded);
  file->Close();
}

std::optional<std::string> FetchSmallFile(net::ServerSession& session, const std::string& source,
                                          std::size_t maxSize) {
  std::string text;
  try {
    StringSink sink(text);
    BoundedSink bounded(sink, static_cast<std::int64_t>(maxSize));
    const TransferDeadline deadline(session, static_cast<std::int64_t>(maxSize));
    session.Get(source, bounded);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return text;
}

std::unique_ptr<platform::Sha256> SafeDownload::NewHash(const Expected& expected) const {
  if (expected.digest || keys_.HasReleaseKey()) return keys_.NewSha256();
  return nullptr;
}

bool SafeDownload::Receive(const std::string& source, const std::string& part, std::int64_t size,
                           std::int64_t offset, platform::Sha256* hash) {
  lastBytes_ = 0;
  const std::unique_ptr<platform::WritableFile> file =
      offset > 0 ? fs_.OpenForAppend(part) : fs_.CreateOrTruncate(part);
  FileSink sink(*file, hash);
  BoundedSink bounded(sink, size - offset < 0 ? 0 : size - offset);
  const TransferDeadline deadline(session_, size - offset, allowance_);
  try {
    if (offset > 0) {
      if (!session_.GetFrom(source, bounded, offset)) return false;
    } else {
      session_.Get(source, bounded);
    }
  } catch (...) {
    lastBytes_ = sink.Written();
    overflowed_ = bounded.Overflowed();
    diskFull_ = sink.DiskFull();
    throw;
  }
  // On the disk before a rename can make it the target: a power cut after the
  // rename must not leave a target whose bytes never got written.
  file->Flush();
  file->Close();
  lastBytes_ = sink.Written();
  return true;
}

bool SafeDownload::Fetch(const std::string& source, const std::string& target,
                         const Expected& expected, const Acceptance& accept) {
  const std::string part = PartFileOf(target);
  const std::string folder = FolderOf(target);
  const platform::LocalDate today = clock_.Today();
  auto cleaned = keptParts_.find(folder);
  if (cleaned == keptParts_.end()) {
    // Left by a run that was killed mid-download, or kept for one that can no
    // longer go on from them.
    cleaned = keptParts_.emplace(folder, DeleteStaleParts(fs_, folder, today)).first;
    fsutil::DeleteFilesByMask(fs_, folder + kOldPartMask);
  }
  // Only a part file kept by an earlier run may be gone on from; any other is
  // not looked for, only written afresh.
  const bool mayResume =
      cleaned->second.count(platform::AsciiUpper(part.substr(folder.size()))) != 0;
  const std::string identity =
      expected.resume ? PartIdentity(target, *expected.resume, expected.size, expected.digest)
                      : std::string();
  std::int64_t offset =
      expected.resume && mayResume ? ResumableLength(fs_, part, identity, expected.size, today) : 0;
  bool complete = false;
  bool broken = false;
  lastDigest_.reset();
  lastBytes_ = 0;
  lastResumedFrom_ = 0;
  lastIdentity_.clear();
  overflowed_ = false;
  diskFull_ = false;
  tookStaged_ = false;
  lastFailure_.clear();
  try {
    std::unique_ptr<platform::Sha256> hash = NewHash(expected);
    // The digest covers the whole file: the bytes already on disk come first.
    if (offset > 0 && hash && !fs_.ReadBlocks(part, [&](const char* data, std::size_t size) {
          hash->Update(data, size);
          return true;
        })) {
      offset = 0;
      hash = NewHash(expected);
    }
    lastResumedFrom_ = offset;
    tookStaged_ = offset > 0 && offset == expected.size;
    broken = true;
    if (tookStaged_) {
      // Staged whole by an earlier run: nothing is left to transfer.
    } else if (!Receive(source, part, expected.size, offset, hash.get())) {
      // A server that cannot restart a transfer: the whole file again.
      offset = 0;
      lastResumedFrom_ = 0;
      hash = NewHash(expected);
      Receive(source, part, expected.size, 0, hash.get());
    }
    broken = false;
    const std::int64_t length = offset + lastBytes_;
    complete = length == expected.size;
    if (!complete) {
      lastFailure_ = std::to_string(length) + " of " + std::to_string(expected.size) + " bytes";
    }
    if (hash) lastDigest_ = hash->Finish();
    // A digest that was asked for and cannot be computed does not match.
    if (complete && expected.digest && lastDigest_ != expected.digest) {
      complete = false;
      lastFailure_ = "its SHA-256 is not the one vouched for";
    }
  } catch (const std::exception& e) {
    // Judged below like any incomplete download. A full disk may surface as the
    // file's own failure or as the transfer's, which the part file's writes noted.
    const auto* io = dynamic_cast<const platform::IoFailure*>(&e);
    if (io != nullptr && platform::IsDiskFull(io->code())) diskFull_ = true;
    lastFailure_ = diskFull_ ? "the disk is full" : e.what();
  }
  // Only a transfer that broke off having brought something new, short of the
  // whole file, leaves a part file worth going on from; never one that filled the
  // disk, which would go on holding the space.
  const bool keep = expected.resume && broken && !overflowed_ && !diskFull_ && lastBytes_ > 0 &&
                    offset + lastBytes_ < expected.size;

  return Conclude(part, target, complete, expected, identity, accept,
                  keep ? std::optional<platform::LocalDate>(today) : std::nullopt, mayResume);
}

bool SafeDownload::Conclude(const std::string& part, const std::string& target, bool complete,
                            const Expected& expected, const std::string& identity,
                            const Acceptance& accept,
                            const std::optional<platform::LocalDate>& keepRefusedFrom,
                            bool dropRecord) {
  bool accepted = false;
  try {
    accepted = accept(part, complete);
  } catch (...) {
    DeletePart(fs_, part);
    throw;
  }
  if (!accepted) {
    if (keepRefusedFrom) {
      KeepPart(fs_, part, identity, *keepRefusedFrom);
    } else {
      DeletePart(fs_, part);
    }
    return false;
  }
  if (expected.stageOnly && expected.resume) {
    // Staged for the release's commit. Its record is written only when the release
    // does not commit (KeepStaged): a record a file costs a file a row, and the
    // commit, which takes the part files as they are, needs none. A later run
    // takes it again by this identity.
    lastIdentity_ = identity;
    return true;
  }
  const bool replaced = fs_.ReplaceFile(part, target) == 0;
  // A part file that took its target's place leaves only the record it may have had.
  if (!replaced || dropRecord) DeletePart(fs_, part);
  return replaced;
}

bool SafeDownload::FetchDecoded(const std::string& source, const Expected& form,
                                const std::string& target, const Expected& expected,
                                const std::function<std::optional<std::string>()>& readPrefix,
                                const Acceptance& accept) {
  // The form's part file is named after its server name beside the target, so a
  // broken transfer of each form keeps a part file of its own to go on from.
  const std::string formTarget = FolderOf(target) + source;
  // Kept in its part file once fetched (stageOnly), never put in place.
  Expected staged = form;
  if (!staged.resume) staged.resume = ResumeKey{source, ""};
  staged.stageOnly = true;
  if (!Fetch(source, formTarget, staged, WhenComplete)) return false;
  const std::string formPart = PartFileOf(formTarget);
  const std::string part = PartFileOf(target);
  std::string prefix;
  if (readPrefix) {
    std::optional<std::string> old = readPrefix();
    if (!old) {
      lastFailure_ = "the installed file cannot be read as its base";
      DeletePart(fs_, formPart);
      return false;
    }
    prefix = std::move(*old);
  }

  bool complete = false;
  try {
    std::unique_ptr<platform::Sha256> hash = NewHash(expected);
    const std::unique_ptr<platform::WritableFile> file = fs_.CreateOrTruncate(part);
    const std::unique_ptr<FrameDecoder> decoder = NewFrameDecoder(
        expected.size,
        [&file, &hash](const char* data, std::size_t size) {
          file->Write(data, size);
          if (hash) hash->Update(data, size);
        },
        prefix);
    // The reader's visit must not raise: the error is kept and raised after it.
    std::exception_ptr failed;
    const bool read = fs_.ReadBlocks(formPart, [&](const char* data, std::size_t size) {
      try {
        decoder->Feed(data, size);
        return true;
      } catch (...) {
        failed = std::current_exception();
        return false;
      }
    });
    if (failed) std::rethrow_exception(failed);
    if (!read) throw FrameRefused("the fetched form cannot be read back");
    decoder->Finish();
    file->Flush();
    file->Close();
    complete = true;
    if (hash) lastDigest_ = hash->Finish();
    if (expected.digest && lastDigest_ != expected.digest) {
      complete = false;
      lastFailure_ = "the decoded file's SHA-256 is not the one vouched for";
    }
  } catch (const std::exception& e) {
    const auto* io = dynamic_cast<const platform::IoFailure*>(&e);
    diskFull_ = io != nullptr && platform::IsDiskFull(io->code());
    lastFailure_ = diskFull_ ? "the disk is full" : e.what();
  }
  DeletePart(fs_, formPart);
  // Judged, staged or put in place as a whole download is; a decoded file that is
  // refused is never gone on from.
  const std::string identity =
      expected.resume ? PartIdentity(target, *expected.resume, expected.size, expected.digest)
                      : std::string();
  return Conclude(part, target, complete, expected, identity, accept, std::nullopt, false);
}

}  // namespace tolvane::update
