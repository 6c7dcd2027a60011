#pragma once
// Whether a local file must be fetched again: missing, or its stamp or length
// differs from what the list says, or (with release keys) it does not hold its
// row's digest.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/ReleaseSignature.h"
#include "update/DateTime.h"
#include "update/DigestCheck.h"
#include "update/PlannedDeletions.h"

namespace tolvane::update {

// A list row's date plus its time of day, the date read first (ConvertError), as
// the client compares it with a file's stamp.
DateTime ListedDateTime(const std::string& date, const std::string& time,
                        const platform::TimeWords& words);
// A file's stamp as that comparison reads it.
DateTime StampDateTime(std::uint32_t dosStamp);

class FreshnessCheck {
 public:
  FreshnessCheck(platform::FileSystem& fs, const platform::Locale& locale)
      : fs_(fs), locale_(locale) {}

  // In this order, which decides the errors that can surface: a missing file (or a
  // folder, or a file dated before 1980) needs an update and no field is read; a
  // file that cannot be opened for reading and writing raises InOutError; the date,
  // then the time are read (ConvertError); a different date-time needs an update
  // and the size is not read; else the size is read (ConvertError) and compared
  // with the file's length. Last, with digests checked (CheckDigestsWith) and a
  // row's `digest`, a file current by all that which does not hold the digest
  // needs an update.
  bool NeedsUpdate(const std::string& clientFolder, const std::string& name,
                   const std::string& size, const std::string& date, const std::string& time,
                   const std::optional<platform::Sha256Digest>& digest = std::nullopt) const;

  // A release: the files `deletions` holds count as missing, and a file another
  // program holds open (sharing violation, access denied) is measured from its
  // folder's listing instead of raising, so that a busy file never stops the run;
  // the release's commit waits for it or leaves the old release whole.
  void ForRelease(const PlannedDeletions* deletions) {
    release_ = true;
    deletions_ = deletions;
  }

  // From now on, current files are checked against their rows' digests (a build
  // with release keys, once its list is accepted).
  void CheckDigestsWith(DigestCheck* digests) { digests_ = digests; }
  DigestCheck* digests() const { return digests_; }

  // A list row's date plus its time of day, the date read first.
  DateTime ListedDateTime(const std::string& date, const std::string& time) const;

 private:
  platform::FileSystem& fs_;
  const platform::Locale& locale_;
  DigestCheck* digests_ = nullptr;
  bool release_ = false;
  const PlannedDeletions* deletions_ = nullptr;
};

}  // namespace tolvane::update
