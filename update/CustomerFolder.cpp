#include "update/CustomerFolder.h"

#include <exception>

#include "fsutil/FileHelpers.h"
#include "settings/NameValueLines.h"
#include "update/Convert.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"

namespace tolvane::update {

namespace {

// The gauge's maximum is a 32-bit integer: a size keeps its low 32 bits.
int LowInt32(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

}  // namespace

CustomerFolderResult CustomerFolder::Check(const std::string& companyCode,
                                           const std::string& serverFolder,
                                           const std::string& version) {
  CustomerFolderResult result;
  if (Trim(companyCode).empty()) {
    s_.log.Event("no customer code: the customer folder is not checked");
    return result;
  }
  s_.host.SetCaption("Update Checking...");
  if (!Enter(serverFolder, companyCode)) return result;
  s_.gauge.Reset();

  result.stopFlag = RemoteFileExists(kStopFlagFile);
  s_.log.Event(std::string("stop flag ") + (result.stopFlag ? "set" : "not set"));

  if (FetchFile(kVersionFile, "", kMaxVersionFileSize) && VersionFileIsNewer(version)) {
    const std::string nextBuild = JoinPath(s_.fs.CurrentDirectory(), kNextBuild);
    fsutil::DeleteIfExists(s_.fs, nextBuild);
    s_.host.SetCaption("Update...");
    if (FetchFile(kNextBuild, "")) {
      result.nextBuildAccepted = VetNextBuild(nextBuild);
      if (!result.nextBuildAccepted) s_.fs.DeleteFile(nextBuild);
    } else {
      s_.log.Event("next build not fetched");
    }
  }

  for (const std::string& logo : kLogoFiles) FetchLogo(logo);
  return result;
}

bool CustomerFolder::VetNextBuild(const std::string& nextBuild) {
  // Code fetched over plain FTP runs only when the publisher signed it (with
  // release keys) and it passes the trust check; a build that is this very program
  // would only restart it, run after run.
  if (!NextBuildIsSigned()) {
    s_.log.Event("next build refused: its release signature is missing or wrong");
    return false;
  }
  if (s_.trust.IsRunningBuild(nextBuild)) {
    s_.log.Event("next build refused: it is the running build itself");
    return false;
  }
  if (!s_.trust.AcceptsNextBuild(nextBuild)) {
    s_.log.Event("next build refused: its code signature does not match this build's signer");
    return false;
  }
  s_.log.Event("next build accepted");
  return true;
}

bool CustomerFolder::NextBuildIsSigned() {
  if (!s_.keys.HasReleaseKey()) return true;
  const std::optional<std::string> signature =
      FetchSmallFile(s_.session, SignatureName(kNextBuild), kMaxSignatureSize);
  return SignatureVerifies(s_.download.LastDigest(), signature, s_.keys);
}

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

bool CustomerFolder::RemoteFileExists(const std::string& name) {
  try {
    return s_.session.Size(name) > 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool CustomerFolder::FetchFile(const std::string& name, const std::string& folder,
                               std::int64_t maxSize) {
  const std::string dir = folder.empty() ? s_.fs.CurrentDirectory() : folder;
  if (!s_.session.Connected()) return false;
  std::int64_t size = 0;
  try {
    size = s_.session.Size(name);
  } catch (const std::exception&) {
    return false;
  }
  // The size goes through the gauge, whose maximum keeps 32 bits: a size whose
  // low half reads -1 counts as missing.
  s_.gauge.SetMaxValue(LowInt32(size));
  if (s_.gauge.MaxValue() == -1) return false;
  if (size > maxSize) {
    s_.log.Event(name + " refused: " + std::to_string(size) + " bytes is more than " +
                 std::to_string(maxSize));
    return false;
  }
  const bool fetched = s_.download.Fetch(name, JoinPath(dir, name), {size, std::nullopt},
                                         SafeDownload::WhenComplete);
  s_.log.Event("download " + name + ": " + std::to_string(s_.download.LastBytes()) + " bytes, " +
               (fetched ? std::string("done") : "failed (" + s_.download.LastFailure() + ")"));
  return fetched;
}

bool CustomerFolder::VersionFileIsNewer(const std::string& version) {
  const std::string path = JoinPath(s_.fs.CurrentDirectory(), kVersionFile);
  // A version file that cannot be read back names no version.
  const auto text = s_.fs.ReadWholeFile(path);
  const std::string offered = text ? OfferedVersion(*text, s_.locale) : std::string();
  const bool newer = IsNewerVersion(offered, version);
  s_.log.Event("version file offers \"" + offered + "\", this build is \"" + version +
               "\": " + (newer ? "newer" : "not newer"));
  s_.fs.DeleteFile(path);
  return newer;
}

void CustomerFolder::FetchLogo(const std::string& name) {
  const std::string local = JoinPath(kProductFolderBare, name);
  if (const auto stamp = s_.fs.LocalDosStamp(local)) {
    const platform::LocalDate today = s_.clock.Today();
    const auto todayValue = TryEncodeDate(today.year, today.month, today.day);
    if (todayValue && DateToStr(DosStampToDateTime(*stamp)) == DateToStr(*todayValue)) {
      s_.log.Event(name + " is from today: not fetched");
      return;
    }
  }
  if (FetchFile(name, kProductFolderBare)) KeepOnlyLogo(name);
}

void CustomerFolder::KeepOnlyLogo(const std::string& keep) {
  for (const std::string& logo : kLogoFiles) {
    if (logo != keep) s_.fs.DeleteFile(JoinPath(kProductFolderBare, logo));
  }
}

}  // namespace tolvane::update
