/*
 * Compares two releases entry by entry and turns the result into advice for the publisher.
 * DiffManifests sorts entries into four groups by matching local path, hash, size and stamp. The
 * removed group can go to DfileRows, which writes deletion rows, and the unseen group to
 * BumpStamps, which gives those files a new stamp. FormChanges looks at how the two lists are
 * written rather than at their files.
 */
#include "tools/publish/ReleaseDiff.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <map>

#include "tools/publish/PublishError.h"
#include "update/Convert.h"
#include "update/UpgradeList.h"

namespace tolvane::publish {

ReleaseDiff DiffManifests(const std::vector<ManifestEntry>& before,
                          const std::vector<ManifestEntry>& after) {
  // The map points into `before`, which must outlive it. When two old entries differ just in
  // letter case, emplace keeps the first.
  std::map<std::string, const ManifestEntry*> old;
  for (const ManifestEntry& e : before) old.emplace(update::UpperAscii(e.localPath), &e);
  ReleaseDiff diff;
  for (const ManifestEntry& e : after) {
    const auto found = old.find(update::UpperAscii(e.localPath));
    if (found == old.end()) {
      diff.added.push_back(e);
      continue;
    }
    const ManifestEntry& was = *found->second;
    // A matched entry leaves the map, so what remains after this loop is what the new release no
    // longer lists.
    old.erase(found);
    if (was.sha256 == e.sha256) continue;
    // The hash differs here, so equal size and stamp mean a change that clients cannot notice.
    if (was.size == e.size && was.stamp == e.stamp) {
      diff.unseen.push_back(e);
    } else {
      diff.changed.push_back(e);
    }
  }
  // Walking `before` instead of the map keeps the removed files in the old manifest's order.
  for (const ManifestEntry& e : before) {
    if (old.count(update::UpperAscii(e.localPath)) != 0) diff.removed.push_back(e);
  }
  return diff;
}

std::vector<std::string> FormChanges(const ListForm& before, const ListForm& after) {
  std::vector<std::string> changes;
  // A value missing from either manifest is unknown, not different, and gives no line.
  if (before.timeZone && after.timeZone && *before.timeZone != *after.timeZone) {
    changes.push_back("the clients' time zone changed from " + *before.timeZone + " to " +
                      *after.timeZone + ": check that the clients moved too");
  }
  if (before.timeFormat && after.timeFormat &&
      (before.timeFormat->pattern != after.timeFormat->pattern ||
       before.timeFormat->amWord != after.timeFormat->amWord ||
       before.timeFormat->pmWord != after.timeFormat->pmWord)) {
    changes.push_back("the time format changed from " + before.timeFormat->name + " to " +
                      after.timeFormat->name + ": clients of the old one cannot read the times");
  }
  if (before.codePage && after.codePage && *before.codePage != *after.codePage) {
    changes.push_back("the code page changed from " + std::to_string(*before.codePage) + " to " +
                      std::to_string(*after.codePage) +
                      ": non-ASCII names are other files to clients");
  }
  if (before.releaseKeySha256 && after.releaseKeySha256 &&
      *before.releaseKeySha256 != *after.releaseKeySha256) {
    changes.push_back("the release key changed (" + *before.releaseKeySha256 + " to " +
                      *after.releaseKeySha256 +
                      "): clients that carry only the old key refuse the new list");
  } else if (before.isSigned.value_or(false) && after.isSigned && !*after.isSigned) {
    changes.push_back(
        "the previous release was signed, this one is not: clients with "
        "release keys refuse it");
  }
  return changes;
}

std::string DfileRows(const std::vector<ManifestEntry>& removed) {
  std::string rows;
  for (const ManifestEntry& e : removed) {
    rows += update::ListLine(update::Keyword::kDfile, e.localPath) + "\n";
  }
  return rows;
}

void BumpStamps(const std::string& releaseRoot, const std::vector<ManifestEntry>& entries) {
  for (const ManifestEntry& e : entries) {
    const std::string path = releaseRoot + e.serverPath;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw PublishError(path + ": cannot be read");
    // The access time stays as it was. The fraction of the write time is dropped: 1000.7 s becomes
    // 1002.0 s. Two seconds is the step of a DOS time stamp, so a smaller move could leave the
    // stamp unchanged.
    const struct timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 2, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
      throw PublishError(path + ": its last-write time cannot be changed");
    }
  }
}

}  // namespace tolvane::publish
