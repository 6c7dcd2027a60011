// Shows the update window with a gauge at a given share and its sweep running,
// until it is closed: for looking at the skin.
//
//   window-demo.exe [value [maximum]]     (defaults 60 and 100)

#include <windows.h>

#include <cstdlib>

#include "platform/win32/Win32Window.h"

namespace {

class DemoEvents : public tolvane::platform::WindowEvents {
 public:
  DemoEvents(tolvane::platform::Win32WindowHost& host, int value, int maximum)
      : host_(host), value_(value), maximum_(maximum) {}
  void OnCreate() override {}
  void OnActivate() override {
    if (activated_) return;
    activated_ = true;
    host_.PaintGauge(0, maximum_, value_);
    host_.StartGaugeAnimation();
  }
  void OnStartTimer() override {}
  void OnClose() override { host_.StopGaugeAnimation(); }

 private:
  tolvane::platform::Win32WindowHost& host_;
  int value_;
  int maximum_;
  bool activated_ = false;
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const int value = __argc > 1 ? std::atoi(__argv[1]) : 60;
  const int maximum = __argc > 2 ? std::atoi(__argv[2]) : 100;
  tolvane::platform::Win32WindowHost host(instance);
  DemoEvents events(host, value, maximum);
  host.Create(events);
  return host.Run();
}
