#pragma once
// A window host for native tests: it records what the update window's logic asks
// of the window, and lets a test run code inside the message pump (for example,
// close the window in the middle of a step).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/WindowHost.h"

namespace tolvane::testing {

struct GaugePaint {
  int minValue;
  int maxValue;
  int value;
  bool operator==(const GaugePaint& o) const {
    return minValue == o.minValue && maxValue == o.maxValue && value == o.value;
  }
};

class FakeWindowHost : public platform::WindowHost {
 public:
  // The events that Close, and Run, dispatch to.
  void Attach(platform::WindowEvents* events) { events_ = events; }

  // What the application does for the main window: create, activate, and fire the
  // start timer if activation armed it. Errors go to the error box.
  void Run();

  void SetCaption(const std::string& text) override { captions.push_back(text); }
  void PaintGauge(int minValue, int maxValue, int value) override {
    paints.push_back({minValue, maxValue, value});
  }
  void RepaintNow() override { ++repaints; }
  void ProcessMessages() override;
  bool ApplicationTerminated() const override { return terminated; }
  void StartGaugeAnimation() override {
    ++animationStarts;
    animating = true;
  }
  void StopGaugeAnimation() override {
    ++animationStops;
    animating = false;
  }
  void EnableStartTimer(bool enabled) override {
    timerEnabled = enabled;
    timerHistory.push_back(enabled);
  }
  // OnClose runs (through the error box's guard), then the application ends.
  void Close() override;
  void ShowMessage(const std::string& cp949Text) override { messages.push_back(cp949Text); }
  void ShowError(const std::string& message) override { errors.push_back(message); }
  std::uintptr_t Handle() const override { return 0x5150; }

  // Runs on every ProcessMessages call (and may call Close); empty for none.
  std::function<void()> onProcessMessages;

  std::vector<std::string> captions;
  std::vector<GaugePaint> paints;
  std::vector<std::string> messages;
  std::vector<std::string> errors;
  std::vector<bool> timerHistory;
  int repaints = 0;
  int pumps = 0;
  int animationStarts = 0;
  int animationStops = 0;
  int closes = 0;
  bool animating = false;
  bool timerEnabled = false;
  bool terminated = false;

 private:
  platform::WindowEvents* events_ = nullptr;
  bool inPump_ = false;
};

}  // namespace tolvane::testing
