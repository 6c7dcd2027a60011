// Bench: what the update window costs the run. Shows the window and, from its
// start timer, times
//   - a million gauge changes (0 to 1,000,000 of 1,000,000), as a fast transfer
//     makes them, and how many of them were painted;
//   - one paint of the gauge on its own (changes 20 ms apart);
//   - ProcessMessages called back to back, as the list interpreter calls it on
//     every line, against a bare PeekMessage.
// Prints the figures and closes the window.
//
// usage: window_bench.exe        (under Wine: DISPLAY set, WINEDEBUG=-all)

#include <windows.h>

#include <chrono>
#include <cstdio>

#include "platform/win32/Win32Window.h"

namespace {

using Clock = std::chrono::steady_clock;
using tolvane::platform::Win32WindowHost;

double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

class Bench : public tolvane::platform::WindowEvents {
 public:
  explicit Bench(Win32WindowHost& host) : host_(host) {}
  void OnCreate() override {}
  void OnActivate() override {
    if (activated_) return;
    activated_ = true;
    host_.EnableStartTimer(true);
  }
  void OnStartTimer() override {
    host_.EnableStartTimer(false);
    Run();
    host_.Close();
  }
  void OnClose() override {}

 private:
  void Run() {
    constexpr int kChanges = 1000000;
    std::uint64_t paints = host_.GaugePaints();
    auto start = Clock::now();
    for (int v = 0; v <= kChanges; ++v) host_.PaintGauge(0, kChanges, v);
    const double changesUs = MicrosSince(start);
    paints = host_.GaugePaints() - paints;
    std::printf("gauge changes:    %d in %.0f ms, %.3f us a change, %llu painted\n", kChanges + 1,
                changesUs / 1000, changesUs / (kChanges + 1),
                static_cast<unsigned long long>(paints));

    constexpr int kPaints = 100;
    double paintUs = 0;
    for (int i = 0; i < kPaints; ++i) {
      Sleep(20);
      start = Clock::now();
      host_.PaintGauge(0, kPaints, i % 2 == 0 ? 10 : 90);
      paintUs += MicrosSince(start);
    }
    std::printf("one gauge paint:  %.1f us\n", paintUs / kPaints);

    constexpr int kCalls = 1000000;
    start = Clock::now();
    for (int i = 0; i < kCalls; ++i) host_.ProcessMessages();
    const double processUs = MicrosSince(start);
    std::printf("ProcessMessages:  %.3f us a call (%d calls back to back)\n", processUs / kCalls,
                kCalls);

    constexpr int kPeeks = 2000;
    MSG message;
    start = Clock::now();
    for (int i = 0; i < kPeeks; ++i) PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    std::printf("bare PeekMessage: %.1f us a call (empty queue)\n", MicrosSince(start) / kPeeks);
    std::fflush(stdout);
  }

  Win32WindowHost& host_;
  bool activated_ = false;
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  Win32WindowHost host(instance);
  Bench bench(host);
  host.Create(bench);
  return host.Run();
}
