// The update run's driver: probe, login, the product folder, the upgrade list,
// then the interpreter and either the download queue or the hand-off.

#include <exception>

#include "fsutil/FileHelpers.h"
#include "settings/SecurityZip.h"
#include "update/DownLoad.h"

namespace tolvane::update {

void TfmDownloading::ConnectClick() {
  const std::string host = arguments_.size() == 1 ? arguments_[0] : Setting("FtpIP");
  const std::string user = Setting("FtpUserName");
  const std::string password = Setting("FtpPassWord");

  if (!FtpClient1.Connect(host, user, password)) {
    HandOff();
    return;
  }
  const std::string address = FtpClient1.ResolvedAddress();
  FtpClient1.Quit();

  try {
    IdFTP1.Connect(address, user, password);
  } catch (const std::exception&) {
    HandOff();
    return;
  }

  // A next build left by an earlier self-update has done its work by now.
  fs_.DeleteFile(CurrentDirFile("Quendro.exe"));

  FServerDir = kServerProductFolder;
  try {
    IdFTP1.ChangeDir(FServerDir);
    DownloadInto(kServerUpgradeList, kLocalUpgradeList);
  } catch (const std::exception&) {
    HandOff();
    return;
  }

  // A missing list has size -1 and fails the second test.
  if (fsutil::GetFileSizeByName(fs_, kLocalUpgradeList) == 0 ||
      !fsutil::LocalFileExists(fs_, kLocalUpgradeList)) {
    HandOff();
    return;
  }

  const auto text = fs_.ReadWholeFile(kLocalUpgradeList);
  if (!text) throw fsutil::EInOutError(platform::kErrorAccessDenied);
  const std::vector<std::string> lines = settings::MemoLines(*text);
  ListBox1.assign(lines.begin(), lines.end());

  RunUpgradeList();

  if (!FTPView.empty()) {
    DownLoadClick();
  } else {
    HandOff();
  }
}

}  // namespace tolvane::update
