#pragma once
// Part files that a later run may go on from. A download broken off with some of
// its bytes in keeps its part file with a small record beside it: the target, the
// server path, the row's size and date-time and, in a build with release keys, the
// expected digest, and the day it was kept. A later download of the same row (all
// of them the same) continues from the part file's length. A part file whose row
// changed, without a readable record, or kept longer than kPartKeepDays is deleted.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/ReleaseSignature.h"

namespace tolvane::update {

// How long a part file waits for a later run to go on from it.
inline constexpr int kPartKeepDays = 7;

// What a download that may resume fetches: with its expected size and digest, the
// part file's record names it.
struct ResumeKey {
  std::string serverPath;  // the server folder and the name
  std::string dateTime;    // the row's date and time, as the list wrote them
};

// What one part file is the beginning of: the record's text without its day.
std::string PartIdentity(const std::string& target, const ResumeKey& key, std::int64_t size,
                         const std::optional<platform::Sha256Digest>& digest);

// The record beside a part file; empty for a part file with the short name kept
// near the path limit, which never resumes.
std::string PartRecordOf(const std::string& part);

// Deletes the part files in `folder` (a folder text ending in a backslash) that no
// later download may go on from, with their records, and records without a part.
// The result: the names of the part files kept, upper-cased. A part file not among
// them has nothing to go on from, so a download need not look for it again (a
// lookup of a name not there reads the whole folder on some systems).
std::set<std::string> DeleteStaleParts(platform::FileSystem& fs, const std::string& folder,
                                       const platform::LocalDate& today);

// The length to go on from: the part file's, when its record names `identity`, was
// kept within kPartKeepDays and the part is no longer than `size` (as long: staged
// whole for a release that did not commit). Otherwise 0, and
// the part file and its record are deleted.
std::int64_t ResumableLength(platform::FileSystem& fs, const std::string& part,
                             const std::string& identity, std::int64_t size,
                             const platform::LocalDate& today);

// Keeps a part file for a later run: writes its record. The part file and any
// record are deleted when the record cannot be written.
void KeepPart(platform::FileSystem& fs, const std::string& part, const std::string& identity,
              const platform::LocalDate& today);

// Deletes a part file and its record.
void DeletePart(platform::FileSystem& fs, const std::string& part);

}  // namespace tolvane::update
