#pragma once
// Rules of the customer folder that the client and the publisher's tool both
// apply: which stop flag counts, and that a folder holds one logo kind.

#include <optional>
#include <string>
#include <vector>

#include "update/VersionFile.h"

namespace tolvane::update {

// With release keys the signed version file's StopFlag counts (none signed: not
// set): anyone on the line could add or remove StopCheck.txt. Without keys a
// non-empty StopCheck.txt sets it.
inline bool StopFlagTaken(bool keyed, const std::optional<VersionFile>& signedFile,
                          bool stopFileNonEmpty) {
  return keyed ? signedFile && signedFile->stopFlag : stopFileNonEmpty;
}

// A customer folder holds at most one logo kind: clients without keys fetch every
// kind on every run and keep the last. The problem in one line, for the folder
// named `where`; nothing when it holds one kind or none.
inline std::optional<std::string> SeveralLogoKinds(const std::string& where,
                                                   const std::vector<std::string>& kindsHeld) {
  if (kindsHeld.size() < 2) return std::nullopt;
  std::string kinds;
  for (std::size_t i = 0; i < kindsHeld.size(); ++i) {
    kinds += (i == 0 ? "" : i + 1 == kindsHeld.size() ? " and " : ", ") + kindsHeld[i];
  }
  return where + ": holds " + kinds +
         "; keep one logo kind (clients without release keys fetch every kind on every run "
         "and keep the last)";
}

}  // namespace tolvane::update
