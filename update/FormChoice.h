#pragma once
// Which forms a queued file is tried in, best first: the patch whose base is the
// installed file, then the compressed file, then the whole file, which is always
// last (update/FileForms.h has the forms, server.md the rules).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/ReleaseSignature.h"
#include "update/FreshnessCheck.h"
#include "update/QueuedFile.h"

namespace tolvane::update {

enum class FormKind { kPatch, kCompressed, kWhole };

struct FileForm {
  FormKind kind = FormKind::kWhole;
  std::string serverName;  // in the row's server folder
  std::int64_t size = 0;
  std::optional<platform::Sha256Digest> digest;  // the form's own, from its line
  // The patch's base, for the file to be read as its prefix.
  std::optional<PatchForm> patch;
};

// "the patch NAME", "the compressed file NAME", "the whole file", for the log.
std::string FormLabel(const FileForm& form);

// Whether the installed file is the version a patch was made from: in a build
// that checks digests, its SHA-256 (the kept record, or hashed once for all the
// row's patches); else its size and stamp, as the freshness check reads them
// against the base's size, date and time.
class PatchBaseCheck {
 public:
  PatchBaseCheck(platform::FileSystem& fs, const FreshnessCheck& freshness)
      : fs_(fs), freshness_(freshness) {}
  bool IsBase(const std::string& installed, const PatchForm& patch);

 private:
  platform::FileSystem& fs_;
  const FreshnessCheck& freshness_;
  std::string hashedPath_;
  std::optional<platform::Sha256Digest> hashed_;
};

// The forms to try for `row`, in order, the whole file last. `notes` gets why a
// listed patch is not tried (too large) for the log.
std::vector<FileForm> FormsToTry(const QueuedFile& row, PatchBaseCheck& bases,
                                 std::vector<std::string>& notes);

}  // namespace tolvane::update
