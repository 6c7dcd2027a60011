#pragma once
// A staged release published again (promote to another channel, rollback to the
// previous release): the same files and digests, under a new serial, which is in
// the signed list, so the list and every version file are signed again. A
// rollback also deletes what the release it undoes added (DFILE rows), since
// clients keep files no row names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::publish {

struct RepublishOptions {
  std::string
      from;  // a staged tree: Tessaline/UpGradeList.Txt with its manifest, files, customer folders
  std::string out;  // made (replaced when there) as a copy of it, ready for stage
  // The new list's serial; nothing: an unsigned release, copied as it is.
  std::optional<std::uint64_t> serial;
  std::optional<std::string> privateKey;  // needed with a serial
  std::vector<std::string> deletions;     // local paths (UTF-8) the list deletes first
};

struct Republished {
  std::string list;                       // out's list
  std::uint64_t fromSerial = 0;           // the staged list's serial
  std::size_t files = 0;                  // rows of the list
  std::vector<std::string> versionFiles;  // each customer folder's vercheck.txt, re-signed
};

// PublishError naming what is missing (no list in `from`, a signed release and no
// key) or fails (a signature that does not verify as clients check it), with
// nothing left at `out`.
Republished Republish(const RepublishOptions& options);

}  // namespace tolvane::publish
