#include "update/ListFetch.h"

#include <exception>

#include "fsutil/FileHelpers.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"
#include "update/SafeDownload.h"

namespace tolvane::update {

FetchedList ConnectAndFetchList(const Login& login, net::FtpProbe& probe, net::FtpSession& session,
                                platform::FileSystem& fs, const platform::ReleaseSignature& keys,
                                RunLog& log) {
  FetchedList result;
  if (!probe.Connect(login.host, login.user, login.password)) {
    log.Event("probe of " + login.host + " failed: no answer, no login or no time left");
    return result;
  }
  const std::string address = probe.ResolvedAddress();
  probe.Quit();
  log.Event("probe of " + login.host + " passed at " + address);

  try {
    session.Connect(address, login.user, login.password);
  } catch (const std::exception& e) {
    log.Event("login at " + address + " failed: " + e.what());
    return result;
  }
  log.Event("logged in at " + address);

  // A next build left by an earlier self-update has done its work by now.
  fs.DeleteFile(JoinPath(fs.CurrentDirectory(), kNextBuild));

  result.serverFolder = kServerProductFolder;
  try {
    session.ChangeDir(result.serverFolder);
    DownloadInto(session, fs, kServerUpgradeList, kLocalUpgradeList, kMaxListSize);
  } catch (const std::exception& e) {
    log.Event("list fetch failed: " + std::string(e.what()));
    return result;
  }

  // A missing list has size -1 and fails the second test.
  if (fsutil::GetFileSizeByName(fs, kLocalUpgradeList) == 0 ||
      !fsutil::FileWithDosStampExists(fs, kLocalUpgradeList)) {
    log.Event("the list is empty");
    return result;
  }
  result.text = fs.ReadWholeFile(kLocalUpgradeList);
  if (!result.text) throw fsutil::InOutError(platform::kErrorAccessDenied);
  log.Event("list: " + std::to_string(result.text->size()) + " bytes");

  if (keys.HasReleaseKey()) {
    const std::optional<std::string> signature =
        FetchSmallFile(session, SignatureName(kServerUpgradeList), kMaxSignatureSize);
    const std::uint64_t accepted = ReadAcceptedSerial(fs);
    const ListVerdict verdict = CheckSignedList(*result.text, signature, keys, accepted);
    if (!verdict.accepted) {
      log.Event("list refused: " + verdict.reason);
      result.text.reset();
      result.refusal = verdict.reason;
      return result;
    }
    log.Event("list signature verified, serial " + std::to_string(verdict.serial));
    if (verdict.serial > accepted) RecordAcceptedSerial(fs, verdict.serial);
  }
  return result;
}

}  // namespace tolvane::update
