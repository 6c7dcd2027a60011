#pragma once
// The customer folder on the server, visited at every hand-off: the stop flag,
// the self-update (version file and next build) and the customer's logo.

#include <cstdint>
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
  bool stopFlag = false;  // a non-empty stop flag file is there
  // a newer build was fetched, its release signature verified (with release keys)
  // and it passed the trust check
  bool nextBuildAccepted = false;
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
class CustomerFolder {
 public:
  explicit CustomerFolder(const CustomerFolderServices& services) : s_(services) {}

  // `companyCode` as set (blank: nothing is checked); the folder is
  // `serverFolder` + "/CompanyCode/" + the code, joined as they are. `version` is
  // the running build's, compared as text with the version file's.
  CustomerFolderResult Check(const std::string& companyCode, const std::string& serverFolder,
                             const std::string& version);

 private:
  bool Enter(const std::string& serverFolder, const std::string& companyCode);
  bool RemoteFileExists(const std::string& name);
  // Into `folder`, or the current directory when it is empty; false when the
  // server has no such file, it is larger than `maxSize`, or the download fails.
  bool FetchFile(const std::string& name, const std::string& folder,
                 std::int64_t maxSize = INT64_MAX);
  // The version file just fetched names a version above `version`; the file goes.
  bool VersionFileIsNewer(const std::string& version);
  // Fetches the logo of this kind unless the local one is from today; a logo
  // fetched now is the only one kept.
  void FetchLogo(const std::string& name);
  void KeepOnlyLogo(const std::string& keep);
  // With release keys: the next build just fetched verifies against its signature,
  // fetched from beside it. Without keys there is nothing to check.
  bool NextBuildIsSigned();
  // The checks a fetched next build must pass before it may run.
  bool VetNextBuild(const std::string& nextBuild);

  CustomerFolderServices s_;
};

}  // namespace tolvane::update
