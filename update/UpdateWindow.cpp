#include "update/UpdateWindow.h"

#include <exception>
#include <utility>

#include "update/Places.h"

namespace tolvane::update {

UpdateWindow::UpdateWindow(const RunServices& services, RunInputs inputs)
    : s_(services), gauge_(services.host), run_(services, gauge_, std::move(inputs)) {
  // The progress event is attached by the steps whose transfers move the gauge.
  s_.session.events.onBegin = [this] { OnTransferStarted(); };
  s_.session.events.onEnd = [this] { OnTransferEnded(); };
  s_.session.events.onProgress = nullptr;
}

void UpdateWindow::OnCreate() {
  transferring_ = false;
  activated_ = false;
  s_.fs.DeleteFile(kLaunchedClient);
}

void UpdateWindow::OnActivate() {
  if (activated_) return;
  s_.host.RepaintNow();
  activated_ = true;
  run_.Prepare();
  s_.host.StartGaugeAnimation();
  s_.host.EnableStartTimer(true);
  // The timer's wait is idle time: what the hand-off needs is loaded now rather
  // than at the end of the run, where the user would wait for it.
  s_.shell.Prepare();
}

void UpdateWindow::OnStartTimer() {
  s_.host.EnableStartTimer(false);
  try {
    run_.Run();
  } catch (const std::exception& e) {
    run_.Failed(e.what());
    throw;
  }
  s_.host.Close();
}

void UpdateWindow::OnClose() {
  // The window closes whatever the connection does: a connection that fails
  // while it is being ended must not keep the clean-up below from running.
  try {
    if (s_.session.Connected()) {
      if (transferring_) s_.session.Abort();
      s_.session.Quit();
    }
  } catch (const std::exception&) {
  }
  s_.fs.DeleteFile(kLocalUpgradeList);
  s_.host.StopGaugeAnimation();
}

}  // namespace tolvane::update
