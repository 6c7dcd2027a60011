#pragma once
// What the customer folder's steps share: their services, the server's size of a
// file through the gauge, one download with its log line, and a local file
// compared with the size (and digest) it must have.

#include <cstdint>
#include <optional>
#include <string>

#include "net/ReleaseServer.h"
#include "platform/Clock.h"
#include "platform/CodeTrust.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/ReleaseSignature.h"
#include "platform/WindowHost.h"
#include "update/Gauge.h"
#include "update/ReleaseState.h"
#include "update/RunLog.h"
#include "update/SafeDownload.h"

namespace tolvane::update {

struct CustomerFolderServices {
  net::ServerSession& session;
  platform::FileSystem& fs;
  const platform::Clock& clock;
  const platform::Locale& locale;
  platform::CodeTrust& trust;
  const platform::ReleaseSignature& keys;
  platform::WindowHost& host;
  Gauge& gauge;
  SafeDownload& download;
  RunLog& log;
  // With release keys: where an accepted next build's digest is kept for the copy
  // mode (loaded from `minimumSerial` when the run has not loaded it). Null: it is
  // not kept (the publisher's check of a live server).
  std::optional<ReleaseState>* releaseState = nullptr;
  std::uint64_t minimumSerial = 0;
};

// A file the customer folder's steps want: its name, where it goes, the size it
// must have and, with release keys, its digest.
struct WantedFile {
  std::string name;
  std::string folder;
  std::int64_t size = 0;
  std::optional<platform::Sha256Digest> digest;
};

class CustomerFiles {
 public:
  explicit CustomerFiles(const CustomerFolderServices& services) : s_(services) {}

  // The server's size of `name` (also the gauge's maximum); nothing when it has
  // none, the gauge cannot hold it, or it is larger than `maxSize` (logged).
  std::optional<std::int64_t> RemoteSize(const std::string& name, std::int64_t maxSize);
  // The server has a non-empty `name`.
  bool RemoteFileExists(const std::string& name);
  // Downloads the file, stopped past its size and checked against its digest
  // before it is put in place; logs how it went.
  bool Fetch(const WantedFile& file);
  // The local file already is the wanted one: its size by the folder entry (a
  // large planted file is never read), then its digest when one is wanted.
  bool LocalFileIs(const WantedFile& file);
  // The size of the file at `path` by its folder entry; nothing for none or a folder.
  std::optional<std::uint64_t> LocalSize(const std::string& path);

 private:
  CustomerFolderServices s_;
};

}  // namespace tolvane::update
