// The window's lifecycle: creation, first activation, the start timer, closing,
// the gauge and the transfer events.

#include "update/DownLoad.h"

#include <exception>
#include <utility>

#include "fsutil/FileHelpers.h"
#include "settings/SecurityZip.h"

namespace tolvane::update {

TfmDownloading::TfmDownloading(const RunServices& services, std::vector<std::string> arguments,
                               std::string settingsBlock, std::string passphrase,
                               std::string version)
    : ProgressBar1(services.host),
      EncodeMemo(std::move(settingsBlock)),
      fs_(services.fs),
      locale_(services.locale),
      clock_(services.clock),
      shell_(services.shell),
      host_(services.host),
      IdFTP1(services.IdFTP1),
      FtpClient1(services.FtpClient1),
      trust_(services.trust),
      arguments_(std::move(arguments)),
      passphrase_(std::move(passphrase)),
      buildVersion_(std::move(version)) {
  // The design wires only the begin and end events; the progress event is
  // attached by the steps whose transfers move the gauge.
  IdFTP1.events.onBegin = [this] { IdFTP1WorkBegin(); };
  IdFTP1.events.onEnd = [this] { IdFTP1WorkEnd(); };
  IdFTP1.events.onProgress = nullptr;
}

void TfmDownloading::FormCreate() {
  FWorking = false;
  FActivated = false;
  FVersion = buildVersion_;
  FStopFlag = false;
  fs_.DeleteFile(kLaunchedClient);
}

void TfmDownloading::FormActivate() {
  if (FActivated) return;
  host_.RepaintNow();
  FActivated = true;
  FDateFormat.dateSeparator = '-';
  fsutil::MakeDirChain(fs_, kProductFolder);
  DecodeMemo = settings::MemoLines(settings::DecryptSettings(EncodeMemo, passphrase_));
  host_.StartGaugeAnimation();
  host_.EnableStartTimer(true);
}

void TfmDownloading::StartTimerTimer() {
  host_.EnableStartTimer(false);
  ConnectClick();
}

void TfmDownloading::FormClose() {
  // The window closes whatever the connection does: a connection that fails
  // while it is being ended must not keep the clean-up below from running.
  try {
    if (IdFTP1.Connected()) {
      if (FWorking) IdFTP1.Abort();
      IdFTP1.Quit();
    }
  } catch (const std::exception&) {
  }
  fs_.DeleteFile(kLocalUpgradeList);
  host_.StopGaugeAnimation();
}

void TfmDownloading::ResetGauge() {
  ProgressBar1.SetValue(0);
  host_.ProcessMessages();
}

void TfmDownloading::IdFTP1WorkBegin() { FWorking = true; }

void TfmDownloading::IdFTP1WorkEnd() { FWorking = false; }

void TfmDownloading::IdFTP1Work(std::int64_t count) { ProgressBar1.SetValueFromCount(count); }

std::string TfmDownloading::Setting(const std::string& key) const {
  return settings::ValueByName(DecodeMemo, key, locale_);
}

std::string TfmDownloading::JoinPath(const std::string& folder, const std::string& name) {
  // Only a drive root such as C:\ comes with its backslash already.
  if (!folder.empty() && folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

void TfmDownloading::HandOff() {
  FinishAndLaunch();
  host_.Close();
}

}  // namespace tolvane::update
