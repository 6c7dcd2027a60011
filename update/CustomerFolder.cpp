#include "update/CustomerFolder.h"

#include <exception>

#include "platform/skin/WindowLook.h"
#include "update/Convert.h"
#include "update/CustomerFolderRules.h"
#include "update/Logo.h"
#include "update/Places.h"

namespace tolvane::update {

CustomerFolderResult CustomerFolder::Check(const std::string& companyCode,
                                           const std::string& serverFolder,
                                           const std::string& version) {
  CustomerFolderResult result;
  if (Trim(companyCode).empty()) {
    s_.log.Event("no customer code: the customer folder is not checked");
    return result;
  }
  s_.host.SetCaption(platform::skin::kCaptionChecking);
  if (!Enter(serverFolder, companyCode)) return result;
  result.entered = true;
  s_.gauge.Reset();

  const bool keyed = s_.keys.HasReleaseKey();
  // Without keys StopCheck.txt is asked for first; with them it is not asked for
  // at all: anyone on the line could add or remove it.
  const bool stopFileSet = !keyed && files_.RemoteFileExists(kStopFlagFile);
  if (keyed) result.offer = VersionFileFetch(s_).Signed(companyCode, result.versionFile);
  result.stopFlag = StopFlagTaken(keyed, result.offer, stopFileSet);
  if (keyed && !result.offer) {
    s_.log.Event("no next build, no logo change, stop flag not set");
    return result;
  }
  s_.log.Event(std::string("stop flag ") + (result.stopFlag ? "set" : "not set") +
               (keyed ? " by the signed version file" : ""));

  if (!keyed) result.offer = VersionFileFetch(s_).Plain(result.versionFile);
  if (result.offer) result.nextBuild = NextBuild(s_).Take(*result.offer, keyed, version);
  result.logo = Logo(s_).Take(result.offer.value_or(VersionFile{}), keyed);
  return result;
}

// Changes the session's folder for everything that follows and does not change it back.
bool CustomerFolder::Enter(const std::string& serverFolder, const std::string& companyCode) {
  const std::string folder = CustomerFolderOf(serverFolder, companyCode);
  if (!s_.session.Connected()) {
    s_.log.Event("customer folder not checked: not connected");
    return false;
  }
  try {
    s_.session.ChangeDir(folder);
  } catch (const std::exception& e) {
    s_.log.Event("customer folder " + folder + " not entered: " + e.what());
    return false;
  }
  s_.log.Event("customer folder " + folder + " entered");
  return true;
}

}  // namespace tolvane::update
