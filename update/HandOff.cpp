// The hand-off: the customer folder checks, then the start of the next program.

#include "update/HandOff.h"

#include "fsutil/FileHelpers.h"
#include "update/DownLoad.h"

namespace tolvane::update {

namespace {

constexpr const char* kPlaceholder = "`";

}  // namespace

std::int64_t LaunchTicket(const platform::LocalDate& today) {
  return static_cast<std::int64_t>(today.year) * 10000 + today.month * 100 + today.day;
}

std::string ParameterLine(std::int64_t ticket, bool stopFlag,
                          const std::function<std::string(const std::string& key)>& setting) {
  std::string line = std::to_string(ticket);
  line += ' ';
  line += kPlaceholder;
  line += stopFlag ? " 999" : " 0";
  for (const char* key : {"ServerAddress", "ServerPort", "AdminPassword"}) {
    line += ' ';
    line += setting(key);
  }
  for (const char* key : {"CompanyName", "CompanyTel", "HomePage"}) {
    const std::string value = setting(key);
    line += ' ';
    line += value.empty() ? std::string(kPlaceholder) : value;
  }
  return line;
}

void TfmDownloading::FinishAndLaunch() {
  CheckCompanyFolder();

  const std::string nextBuild = CurrentDirFile("Quendro.exe");
  if (fsutil::LocalFileExists(fs_, nextBuild)) {
    if (FFetchedNextBuild) {
      shell_.Open(host_.Handle(), "Quendro.exe", "copy", fs_.CurrentDirectory());
      return;
    }
    // Left by an earlier run and not vetted by this one: starting it would let an
    // unreachable server restart the updater over and over.
    fs_.DeleteFile(nextBuild);
  }

  const std::string line = ParameterLine(LaunchTicket(clock_.Today()), FStopFlag,
                                         [this](const std::string& key) { return Setting(key); });

  if (fsutil::LocalFileExists(fs_, kInstalledClient)) {
    fs_.CopyFile(kInstalledClient, kLaunchedClient, false);
    shell_.Open(host_.Handle(), "Vossik.exe", line, kProductFolderBare);
  } else {
    host_.ShowMessage(kNoServerMessage);
  }
}

}  // namespace tolvane::update
