#include "update/Logo.h"

#include <vector>

#include "update/DateTime.h"
#include "update/Places.h"

namespace tolvane::update {

LogoOutcome Logo::Take(const VersionFile& offer, bool vouched) {
  if (vouched && !offer.logo) {
    s_.log.Event("the signed version file names no logo: the installed one stays");
    return {false, "none named: the installed one stays"};
  }
  const std::vector<std::string> kinds =
      vouched ? std::vector<std::string>{offer.logo->name}
              : std::vector<std::string>(kLogoFiles.begin(), kLogoFiles.end());
  LogoOutcome outcome{false, "none on the server"};
  for (const std::string& kind : kinds) {
    WantedFile wanted{kind, kProductFolderBare, 0, std::nullopt};
    if (vouched) {
      wanted.size = offer.logo->size;
      wanted.digest = offer.logo->digest;
    }
    if (Current(wanted, vouched)) {
      s_.log.Event(kind +
                   (vouched ? " is the signed one: not fetched" : " is from today: not fetched"));
      if (vouched) KeepOnly(kind);
      outcome = {true, kind + " already in place"};
      continue;
    }
    if (!vouched) {
      const std::optional<std::int64_t> size = files_.RemoteSize(kind, kMaxLogoSize);
      if (!size) continue;
      wanted.size = *size;
    }
    if (files_.Fetch(wanted)) {
      KeepOnly(kind);
      outcome = {true, kind + " taken"};
    } else if (vouched) {
      s_.log.Event(kind + " not taken: the installed logo stays");
      outcome = {false, "not taken (" + s_.download.LastFailure() + "): the installed logo stays"};
    }
  }
  return outcome;
}

bool Logo::Current(const WantedFile& wanted, bool vouched) {
  if (vouched) return files_.LocalFileIs(wanted);
  const auto stamp = s_.fs.LocalDosStamp(JoinPath(wanted.folder, wanted.name));
  if (!stamp) return false;
  const platform::LocalDate today = s_.clock.Today();
  const auto todayValue = TryEncodeDate(today.year, today.month, today.day);
  return todayValue && DateToStr(DosStampToDateTime(*stamp)) == DateToStr(*todayValue);
}

void Logo::KeepOnly(const std::string& keep) {
  for (const std::string& logo : kLogoFiles) {
    if (logo != keep) s_.fs.DeleteFile(JoinPath(kProductFolderBare, logo));
  }
}

}  // namespace tolvane::update
