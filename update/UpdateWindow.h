#pragma once
// The update window: its events, its gauge and caption. It owns the run and
// starts it from its one-shot timer; it holds none of the run's data.

#include "platform/WindowHost.h"
#include "update/Gauge.h"
#include "update/RunServices.h"
#include "update/UpdateRun.h"

namespace tolvane::update {

class UpdateWindow : public platform::WindowEvents {
 public:
  UpdateWindow(const RunServices& services, RunInputs inputs);

  // Window events.
  void OnCreate() override;
  void OnActivate() override;
  void OnStartTimer() override;
  void OnClose() override;

  // Transfer events of the session: data started and ended (also when it failed).
  void OnTransferStarted() { transferring_ = true; }
  void OnTransferEnded() { transferring_ = false; }

  bool transferring() const { return transferring_; }
  bool activated() const { return activated_; }
  Gauge& gauge() { return gauge_; }
  UpdateRun& run() { return run_; }

 private:
  RunServices s_;
  Gauge gauge_;
  UpdateRun run_;
  bool transferring_ = false;  // a close must abort it first
  bool activated_ = false;     // the one-time activation work has run
};

}  // namespace tolvane::update
