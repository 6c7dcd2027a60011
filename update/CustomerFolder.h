#pragma once
// The customer folder on the server, visited at every hand-off: the stop flag,
// the self-update (version file and next build) and the customer's logo.

#include <cstdint>
#include <optional>
#include <string>

#include "net/Ftp.h"
#include "platform/Clock.h"
#include "platform/CodeTrust.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/ReleaseSignature.h"
#include "platform/WindowHost.h"
#include "update/DateTime.h"
#include "update/Gauge.h"
#include "update/RunLog.h"
#include "update/SafeDownload.h"
#include "update/VersionFile.h"

namespace tolvane::update {

struct CustomerFolderResult {
  // Without release keys: a non-empty stop flag file is there. With them: the
  // signed version file says StopFlag=1.
  bool stopFlag = false;
  // A newer build was fetched (or found whole beside the updater), is the one
  // offered, and passed the trust check.
  bool nextBuildAccepted = false;
  // With release keys, the accepted build's vouched digest: the run keeps it for
  // the copy mode (update/VerifiedNextBuild.h).
  std::optional<platform::Sha256Digest> nextBuildDigest;
};

struct CustomerFolderServices {
  net::FtpSession& session;
  platform::FileSystem& fs;
  const platform::Clock& clock;
  const platform::Locale& locale;
  platform::CodeTrust& trust;
  const platform::ReleaseSignature& keys;
  platform::WindowHost& host;
  Gauge& gauge;
  SafeDownload& download;
  RunLog& log;
};

// Every failure here is silent and only means that its check has no effect.
//
// A build with release keys acts on the customer folder only through the signed
// version file: the stop flag is its StopFlag, a next build is fetched only when
// it offers a newer version and vouches for the build's size and digest (which
// must then match, and the program must say that version), and a logo only of the
// kind it vouches for, with that size and digest. Without a valid signed version
// file nothing changes and the stop flag counts as not set.
//
// A build without keys takes the stop flag file, the version file's Tolvane line,
// a next build up to kMaxNextBuildSize and every logo kind up to kMaxLogoSize,
// each logo at most once a day.
//
// A next build already beside the updater (left by a copy mode that did not
// finish) is taken again rather than fetched when it is still the one offered:
// with release keys, of the vouched size and digest; without, of the size the
// server answers for it and saying the offered version in its version resource.
// Any other is deleted and the offered one fetched.
class CustomerFolder {
 public:
  explicit CustomerFolder(const CustomerFolderServices& services) : s_(services) {}

  // `companyCode` as set (blank: nothing is checked); the folder is
  // `serverFolder` + "/CompanyCode/" + the code, joined as they are. `version` is
  // the running build's, compared as text with the version file's.
  CustomerFolderResult Check(const std::string& companyCode, const std::string& serverFolder,
                             const std::string& version);

 private:
  CustomerFolderResult CheckUnsigned(const std::string& version);
  CustomerFolderResult CheckSigned(const std::string& version);

  bool Enter(const std::string& serverFolder, const std::string& companyCode);
  bool RemoteFileExists(const std::string& name);
  // Into `folder`, or the current directory when it is empty; false when the
  // server has no such file, it is larger than `maxSize`, or the download fails.
  bool FetchFile(const std::string& name, const std::string& folder, std::int64_t maxSize);
  // The server's size of `name` (also the gauge's maximum); nothing when it has
  // none or it is larger than `maxSize`.
  std::optional<std::int64_t> RemoteSize(const std::string& name, std::int64_t maxSize);
  // Downloads `name` of the server's `size` into `folder`.
  bool Download(const std::string& name, const std::string& folder, std::int64_t size);
  // The version the version file just fetched offers, when it is above
  // `version`; the file goes.
  std::optional<std::string> NewerVersionOffered(const std::string& version);
  // Without release keys: the next build at `nextBuild`, taken again when it is
  // whole and says `offered`, fetched otherwise.
  bool TakeOfferedNextBuild(const std::string& nextBuild, const std::string& offered);
  // Fetches the logo of this kind unless the local one is from today; a logo
  // fetched now is the only one kept.
  void FetchLogo(const std::string& name);
  void KeepOnlyLogo(const std::string& keep);
  // The checks a fetched next build must pass before it may run.
  bool VetNextBuild(const std::string& nextBuild);

  // The version file whose signature verifies as a version file's; nothing (and
  // the reason logged) otherwise.
  std::optional<VersionFile> FetchSignedVersionFile();
  // The next build the signed file vouches for, when it is newer than `version`.
  bool FetchVouchedNextBuild(const VersionFile& signedFile, const std::string& version);
  // The vouched logo in place, the other kinds gone; the installed ones stay as
  // they are when it cannot be had.
  void TakeVouchedLogo(const VouchedFile& logo);
  // Into `folder`, checked against the vouched size and digest before it is put
  // in place; the vouched size bounds the transfer.
  bool FetchVouched(const VouchedFile& file, const std::string& folder);
  // The local file has the vouched size and digest.
  bool LocalFileIs(const std::string& path, const VouchedFile& file);

  CustomerFolderServices s_;
};

}  // namespace tolvane::update
