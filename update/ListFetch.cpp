#include "update/ListFetch.h"

#include <exception>
#include <memory>

#include "fsutil/FileHelpers.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"
#include "update/SafeDownload.h"

namespace tolvane::update {

namespace {

// Why a build with release keys refuses the list, or nothing; when it is
// accepted, `kept` holds its serial and digest, saved only when the release
// commits (a release that does not commit is taken again by the next run).
std::optional<std::string> RefusalOfSignedList(const std::string& list,
                                               const std::optional<std::string>& signature,
                                               const platform::ReleaseSignature& keys,
                                               std::optional<ReleaseState>& kept) {
  if (!kept)
    return "the kept release serial cannot be read (" + std::string(kReleaseStateFile) + ")";
  const ListVerdict verdict = CheckSignedList(list, signature, keys, kept->Serial());
  if (!verdict.accepted) return verdict.reason;
  const std::optional<platform::Sha256Digest> digest = Sha256Of(list, keys);
  if (!digest) return "the list's digest cannot be computed";
  if (auto why = kept->Refusal(verdict.serial, *digest)) return why;
  kept->Accept(verdict.serial, *digest);
  return std::nullopt;
}

}  // namespace

bool ConnectToServer(const Login& login, net::ServerProbe& probe, net::ServerSession& session,
                     RunLog& log) {
  if (!probe.Connect(login.host, login.user, login.password)) {
    log.Event("probe of " + login.host + " failed: no answer, no login or no time left");
    return false;
  }
  const std::string address = probe.ResolvedAddress();
  log.Event("probe of " + login.host + " passed at " + address);

  // One login a run: the session goes on where the probe logged in.
  try {
    session.ContinueLogin();
  } catch (const std::exception& e) {
    probe.Quit();  // ends the probe's connection if the session never took it
    log.Event("login at " + address + " failed: " + e.what());
    return false;
  }
  log.Event("logged in at " + address);
  return true;
}

FetchedList FetchList(net::ServerSession& session, platform::FileSystem& fs,
                      const platform::ReleaseSignature& keys, std::uint64_t minimumSerial,
                      RunLog& log) {
  FetchedList result;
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
    std::optional<ReleaseState> kept = ReleaseState::Load(fs, minimumSerial);
    if (kept && kept->source() != ReleaseState::Source::kStateFile) {
      log.Event("no kept release state: lists from serial " + std::to_string(kept->Serial()) +
                " on are accepted");
    }
    if (const auto refusal = RefusalOfSignedList(*result.text, signature, keys, kept)) {
      log.Event("list refused: " + *refusal);
      result.text.reset();
      result.refusal = *refusal;
      return result;
    }
    log.Event("list signature verified, serial " + std::to_string(kept->Serial()));
    result.state = std::move(kept);
  }
  return result;
}

}  // namespace tolvane::update
