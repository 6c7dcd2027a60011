#include "update/FreshnessCheck.h"

#include "fsutil/FileHelpers.h"
#include "update/Convert.h"

namespace tolvane::update {

namespace {

// Forces a value out of any wider register into a double, so that two date-times
// built the same way compare equal on every target (i686 computes in x87 registers).
double AsDouble(double value) {
  volatile double stored = value;
  return stored;
}

}  // namespace

DateTime ListedDateTime(const std::string& date, const std::string& time,
                        const platform::TimeWords& words) {
  const DateTime day = StrToDate(date);
  return AsDouble(day + StrToTime(time, words));
}

DateTime StampDateTime(std::uint32_t dosStamp) { return AsDouble(DosStampToDateTime(dosStamp)); }

DateTime FreshnessCheck::ListedDateTime(const std::string& date, const std::string& time) const {
  return update::ListedDateTime(date, time, locale_.Time());
}

bool FreshnessCheck::NeedsUpdate(const std::string& clientFolder, const std::string& name,
                                 const std::string& size, const std::string& date,
                                 const std::string& time,
                                 const std::optional<platform::Sha256Digest>& digest) const {
  const std::string local = clientFolder + name;
  if (deletions_ != nullptr && deletions_->Contains(local)) return true;
  const auto stamp = fs_.LocalDosStamp(local);
  if (!stamp) return true;

  std::int64_t length = 0;
  try {
    length = fs_.LengthOpenedForReadWrite(local);
  } catch (const platform::IoFailure& failure) {
    if (!release_ || !platform::IsFileInUse(failure.code())) {
      throw fsutil::InOutError(failure.code());
    }
    const std::optional<std::int64_t> listed = fsutil::ListedFileLength(fs_, local);
    if (!listed) return true;
    length = *listed;
  }

  if (ListedDateTime(date, time) != StampDateTime(*stamp)) return true;
  if (StrToInt(size) != length) return true;
  return digests_ != nullptr && digest && !digests_->Holds(local, length, *stamp, *digest);
}

}  // namespace tolvane::update
