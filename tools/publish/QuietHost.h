#pragma once
// A window and a clock for running the client's interpreter outside a window:
// nothing is drawn and no message waits.

#include <chrono>
#include <string>

#include "platform/Clock.h"
#include "platform/WindowHost.h"

namespace tolvane::publish {

class QuietWindowHost : public platform::WindowHost {
 public:
  void SetCaption(const std::string&) override {}
  void PaintGauge(int, int, int) override {}
  void RepaintNow() override {}
  void ProcessMessages() override {}
  bool ApplicationTerminated() const override { return false; }
  void StartGaugeAnimation() override {}
  void StopGaugeAnimation() override {}
  void EnableStartTimer(bool) override {}
  void Close() override {}
  void ShowMessage(const std::string&) override {}
  void ShowError(const std::string&) override {}
  std::uintptr_t Handle() const override { return 0; }
};

class SteadyClock : public platform::Clock {
 public:
  platform::LocalDate Today() const override { return {}; }
  platform::LocalTime LocalNow() const override { return {}; }
  std::chrono::steady_clock::time_point MonotonicNow() const override {
    return std::chrono::steady_clock::now();
  }
  void Sleep(std::uint32_t) override {}
};

}  // namespace tolvane::publish
