#include "update/FormChoice.h"

#include <exception>

#include "update/Convert.h"
#include "update/FrameDecoder.h"

namespace tolvane::update {

std::string FormLabel(const FileForm& form) {
  switch (form.kind) {
    case FormKind::kPatch:
      return "the patch " + form.serverName;
    case FormKind::kCompressed:
      return "the compressed file " + form.serverName;
    case FormKind::kWhole:
      return "the whole file";
  }
  return "the whole file";
}

bool PatchBaseCheck::IsBase(const std::string& installed, const PatchForm& patch) {
  if (DigestCheck* digests = freshness_.digests()) {
    if (hashedPath_ != installed) {
      hashedPath_ = installed;
      hashed_ = digests->DigestOf(installed);
    }
    return hashed_ == patch.baseDigest;
  }
  try {
    return !freshness_.NeedsUpdate("", installed, std::to_string(patch.baseSize), patch.baseDate,
                                   patch.baseTime);
  } catch (const std::exception&) {
    return false;  // a file that cannot be read, or a base stamp that is no date
  }
}

std::vector<FileForm> FormsToTry(const QueuedFile& row, PatchBaseCheck& bases,
                                 std::vector<std::string>& notes) {
  std::vector<FileForm> forms;
  std::int64_t size = -1;
  try {
    size = StrToInt(row.size);
  } catch (const std::exception&) {
    // The whole file alone; its download reads the size and raises as it always has.
  }
  if (size >= 0) {
    const std::string installed = row.LocalPath();
    for (const PatchForm& patch : row.patches) {
      if (patch.baseSize > kMaxPatchedFileSize || size > kMaxPatchedFileSize) {
        notes.push_back("a patch is not used for files over 64 MiB");
        break;
      }
      if (bases.IsBase(installed, patch)) {
        forms.push_back({FormKind::kPatch, PatchName(row.name, patch.baseDigest), patch.size,
                         patch.digest, patch});
        break;  // one base per installed file
      }
    }
    if (row.compressed) {
      forms.push_back({FormKind::kCompressed, CompressedName(row.name), row.compressed->size,
                       row.compressed->digest, std::nullopt});
    }
  }
  forms.push_back({FormKind::kWhole, row.name, size, row.digest, std::nullopt});
  return forms;
}

}  // namespace tolvane::update
