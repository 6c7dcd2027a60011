#include "update/PlannedDeletions.h"

#include "fsutil/FileHelpers.h"
#include "platform/AsciiCase.h"
#include "platform/DosWildcard.h"
#include "update/Places.h"

namespace tolvane::update {

namespace {

bool IsOwnFile(const std::string& name) {
  return platform::DosWildcardMatch(kPartMask, name) ||
         platform::DosWildcardMatch(kPartRecordMask, name) ||
         platform::DosWildcardMatch(kBackupMask, name);
}

}  // namespace

std::string PlannedDeletions::KeyOf(const std::string& path) const {
  if (const std::optional<std::string> full = fs_.FullLongPath(path)) {
    return platform::AsciiUpper(*full);
  }
  return platform::AsciiUpper(path);
}

void PlannedDeletions::AddMatches(const std::string& mask) {
  const std::string folder = fsutil::FolderOfMask(mask);
  std::vector<std::string> matched;
  fs_.FindEach(mask, [&](const platform::FindEntry& entry) {
    const bool skipped =
        (entry.attributes & (platform::kAttrDirectory | platform::kAttrReadOnly)) != 0 ||
        IsOwnFile(entry.name);
    if (!skipped) matched.push_back(folder + entry.name);
    return true;
  });
  for (const std::string& path : matched) {
    if (keys_.insert(KeyOf(path)).second) paths_.push_back(path);
  }
}

bool PlannedDeletions::Contains(const std::string& path) const {
  return !keys_.empty() && keys_.count(KeyOf(path)) != 0;
}

}  // namespace tolvane::update
