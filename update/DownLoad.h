#pragma once
// The update window and its run: from the window's creation through the
// connection, the upgrade list, the download queue and the customer folder to the
// launch of the next program. The window's look lives in the host; this class
// holds its logic, its state and the hidden controls that serve as data stores.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "net/Ftp.h"
#include "platform/Clock.h"
#include "platform/CodeTrust.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/Shell.h"
#include "platform/WindowHost.h"
#include "update/DateTime.h"
#include "update/Gauge.h"

namespace tolvane::update {

// Local places. The file system ignores letter case, so the spellings name the
// same folder.
inline constexpr const char* kProductFolder = "C:\\Ombrix\\Tessaline\\";
inline constexpr const char* kProductFolderBare = "c:\\Ombrix\\Tessaline";
inline constexpr const char* kLocalUpgradeList = "C:\\Ombrix\\Tessaline\\UpGradeList.Txt";
inline constexpr const char* kLaunchedClient = "c:\\Ombrix\\Tessaline\\Vossik.exe";
inline constexpr const char* kInstalledClient = "c:\\Ombrix\\Tessaline\\Halvenor.exe";

// On the server.
inline constexpr const char* kServerProductFolder = "/Tessaline";
inline constexpr const char* kServerUpgradeList = "UpGradeList.Txt";

// A download goes into this file beside its target and replaces the target only
// once it is complete and verified; a run that dies leaves at most this file,
// which no list names and the next attempt overwrites.
inline constexpr const char* kPartSuffix = ".tolvane-part";

// "The server cannot be reached. Please try again a little later.", in Korean,
// as its CP949 bytes (48).
inline constexpr const char kNoServerMessage[] =
    "\xbc\xad\xb9\xf6\xbf\xcd \xc1\xa2\xbc\xd3\xc7\xd2 \xbc\xf6 \xbe\xf8\xbd\xc0\xb4\xcf"
    "\xb4\xd9. \xc0\xe1\xbd\xc3\xc8\xc4 \xbb\xe7\xbf\xeb\xc7\xd8 \xc1\xd6\xbc\xbc\xbf\xe4.";

// One row of the download queue, all cells text: the caption is the file name;
// the sub-items are size, date, time, server path and client path.
struct TListItem {
  std::string Caption;
  std::vector<std::string> SubItems;
};

// Everything the run talks to. The window does not own these.
struct RunServices {
  platform::FileSystem& fs;
  platform::Locale& locale;
  platform::Clock& clock;
  platform::Shell& shell;
  platform::WindowHost& host;
  net::FtpSession& IdFTP1;     // every login and transfer
  net::FtpProbe& FtpClient1;   // the reachability and login probe
  platform::CodeTrust& trust;  // vets a fetched next build before it may run
};

class TfmDownloading : public platform::WindowEvents {
 public:
  // `arguments` excludes the program's own name. `settingsBlock` is the window's
  // stored settings text (the Base64 line and its line break).
  TfmDownloading(const RunServices& services, std::vector<std::string> arguments,
                 std::string settingsBlock, std::string passphrase, std::string version = "1.3");

  // Window events.
  void FormCreate() override;
  void FormActivate() override;
  void StartTimerTimer() override;
  void FormClose() override;

  // The run's steps, called by the run itself.
  void ConnectClick();
  void DownLoadClick();
  void RunUpgradeList();
  bool NeedsUpdate(const std::string& clientPath, const std::string& name, const std::string& size,
                   const std::string& date, const std::string& time);
  void FinishAndLaunch();

  // The customer folder checks.
  void CheckCompanyFolder();
  bool EnterCompanyFolder();
  bool RemoteFileExists(const std::string& name);
  bool FetchFile(const std::string& name, const std::string& folder);
  bool IsNewerVersion();
  bool FetchMarkFile(const std::string& name);
  void KeepOnlyMark(const std::string& keep);

  // Gauge and transfer events.
  void ResetGauge();
  void IdFTP1WorkBegin();
  void IdFTP1WorkEnd();
  void IdFTP1Work(std::int64_t count);

  // Read-only views of the private fields.
  bool Working() const { return FWorking; }
  const std::string& ServerDir() const { return FServerDir; }
  bool StopFlag() const { return FStopFlag; }
  const std::string& Version() const { return FVersion; }
  bool Activated() const { return FActivated; }
  bool FetchedNextBuild() const { return FFetchedNextBuild; }
  const DateFormat& ShortDateFormat() const { return FDateFormat; }

  // The hidden controls, plain containers.
  TGauge ProgressBar1;
  std::deque<std::string> ListBox1;     // the upgrade list's lines
  std::deque<TListItem> FTPView;        // the download queue
  std::string EncodeMemo;               // the settings block
  std::vector<std::string> DecodeMemo;  // the settings, Name=Value lines
  std::vector<std::string> VersionCheckMemo;
  const std::vector<std::string> MarkFiles{"mark.png", "mark.jpg", "mark.gif", "mark.bmp",
                                           "mark.ico"};

 private:
  std::string Setting(const std::string& key) const;
  // A folder text and a name joined with one backslash.
  static std::string JoinPath(const std::string& folder, const std::string& name);
  std::string CurrentDirFile(const std::string& name) {
    return JoinPath(fs_.CurrentDirectory(), name);
  }
  void HandOff();
  // Creates or empties `path` and downloads `source` from the current server
  // folder into it. Raises on any failure; the file then stays as far as written.
  void DownloadInto(const std::string& source, const std::string& path);
  // The part file beside a target, where its download goes first.
  static std::string PartFile(const std::string& target) { return target + kPartSuffix; }
  // Puts a finished part file in place of its target in one step (the stamp goes
  // with it). On failure the part file goes and the target stays as it was.
  bool PutInPlace(const std::string& part, const std::string& target);

  platform::FileSystem& fs_;
  platform::Locale& locale_;
  platform::Clock& clock_;
  platform::Shell& shell_;
  platform::WindowHost& host_;
  net::FtpSession& IdFTP1;
  net::FtpProbe& FtpClient1;
  platform::CodeTrust& trust_;
  const std::vector<std::string> arguments_;
  const std::string passphrase_;
  const std::string buildVersion_;

  bool FWorking = false;
  std::string FServerDir;
  bool FStopFlag = false;
  std::string FVersion;
  bool FActivated = false;
  // This run fetched "Quendro.exe" and the trust check accepted it: only then may
  // the hand-off start it.
  bool FFetchedNextBuild = false;
  DateFormat FDateFormat;
};

}  // namespace tolvane::update
