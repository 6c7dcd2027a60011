#pragma once
// One file the list interpreter found missing or different locally, queued for
// download. The fields stay text as the list wrote them: each is read when a step
// needs it, so an unreadable field surfaces where that step reads it (the size
// before the download, the date before the time, the time again at verification).

#include <deque>
#include <optional>
#include <string>

#include <vector>

#include "platform/ReleaseSignature.h"
#include "update/FileForms.h"

namespace tolvane::update {

struct QueuedFile {
  std::string name;
  std::string size;
  std::string date;
  std::string time;
  std::string serverFolder;  // the SPATH in force, "/"-terminated, or empty
  std::string clientFolder;  // the CPATH in force, "\"-terminated, or empty
  // From the SHA256 line before the row, in a build with release keys.
  std::optional<platform::Sha256Digest> digest;
  // From the ZSTD and PATCH lines before the row: smaller forms to fetch it in.
  std::optional<CompressedForm> compressed;
  std::vector<PatchForm> patches;

  // The local file: the client folder followed directly by the name.
  std::string LocalPath() const { return clientFolder + name; }
  bool operator==(const QueuedFile& o) const {
    return name == o.name && size == o.size && date == o.date && time == o.time &&
           serverFolder == o.serverFolder && clientFolder == o.clientFolder && digest == o.digest &&
           compressed == o.compressed && patches == o.patches;
  }
};

// Worked from the front; a row leaves once its work has ended.
using DownloadQueue = std::deque<QueuedFile>;

}  // namespace tolvane::update
