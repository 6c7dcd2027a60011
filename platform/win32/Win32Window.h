#pragma once
// The update window on Win32 and the application's message loop. The window has
// no system frame: its thin frame, caption and gauge are a small skin of ours
// (platform/skin), drawn into one back buffer and put on the screen with GDI. The
// client area is the gauge's panel, below the skinned caption.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/WindowHost.h"
#include "platform/skin/GaugePaintThrottle.h"
#include "platform/skin/SkinLayout.h"
#include "platform/skin/SkinPainter.h"

namespace tolvane::platform {

class Win32WindowHost : public WindowHost {
 public:
  // The gauge's sweep: its frames 35 ms apart, then a pause.
  static constexpr UINT kSweepFrameMs = 35;
  static constexpr UINT kSweepPauseMs = 1000;
  static constexpr UINT kStartTimerMs = 100;
  // ProcessMessages looks into the queue at most this often: under Wine a look
  // costs tens of microseconds or more, and the run calls it on every list line.
  static constexpr std::chrono::microseconds kMessageCheckInterval{5000};

  explicit Win32WindowHost(HINSTANCE instance);
  ~Win32WindowHost() override;
  Win32WindowHost(const Win32WindowHost&) = delete;
  Win32WindowHost& operator=(const Win32WindowHost&) = delete;

  // Creates the window, centred and hidden; `events` gets its events from now on,
  // OnCreate first. Throws std::runtime_error when Windows refuses the window.
  void Create(WindowEvents& events);
  // Shows the window (its activation follows) and runs the message loop until the
  // application ends. Returns the program's exit code.
  int Run(int showCommand = SW_SHOWNORMAL);

  void SetCaption(const std::string& text) override;
  void PaintGauge(int minValue, int maxValue, int value) override;
  void RepaintNow() override;
  void ProcessMessages() override;
  bool ApplicationTerminated() const override { return terminated_; }
  void StartGaugeAnimation() override;
  void StopGaugeAnimation() override;
  void EnableStartTimer(bool enabled) override;
  void Close() override;
  void ShowMessage(const std::string& cp949Text) override;
  void ShowError(const std::string& message) override;
  std::uintptr_t Handle() const override { return reinterpret_cast<std::uintptr_t>(window_); }

  // Where the skin puts things at the window's present scale.
  const skin::SkinLayout& Layout() const { return layout_; }
  // How often the gauge has been put on the screen, for benchmarks.
  std::uint64_t GaugePaints() const { return gaugePaints_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // Runs one event handler; nothing that escapes it leaves the window procedure.
  void Fire(void (WindowEvents::*handler)());
  void OnAnimationTick();
  // A gauge change that the throttle held back: painted when due, else waited for.
  void PaintHeldGauge();
  void ArmHeldPaintTimer();
  LRESULT HitTest(LPARAM screenPoint) const;
  void ShowSystemMenu(int screenX, int screenY);
  // Draws at `dpi` from now on: new measures, buffer and font, the window resized
  // (at `position`'s top left when given, else centred on the screen).
  void ApplyDpi(int dpi, const RECT* position);
  void CreateCaptionFont();

  // Drawing: everything goes into the back buffer, then onto the screen.
  bool EnsureBackBuffer();
  void ReleaseBackBuffer();
  skin::GaugeLook CurrentGaugeLook() const;
  void RenderFrame();
  void RenderCaptionText();
  void RenderGauge();
  void PaintFrameNow();   // the frame and caption
  void PaintClientNow();  // the gauge's panel
  HWND Owner() const;

  HINSTANCE instance_;
  skin::SkinLayout layout_;
  HWND window_ = nullptr;
  WindowEvents* events_ = nullptr;
  bool terminated_ = false;
  bool closing_ = false;
  bool active_ = false;

  std::wstring caption_;
  int gaugeMin_ = 0;
  int gaugeMax_ = 100;
  int gaugeValue_ = 0;
  bool animating_ = false;
  int sweepFrame_ = -1;  // the sweep's frame on show, -1 while it pauses
  skin::GaugePaintThrottle gaugeThrottle_;
  bool heldPaintTimer_ = false;
  std::uint64_t gaugePaints_ = 0;
  bool messagesChecked_ = false;
  std::chrono::steady_clock::time_point lastMessageCheck_;

  HDC bufferDc_ = nullptr;
  HBITMAP bufferBitmap_ = nullptr;
  HGDIOBJ bufferOldBitmap_ = nullptr;
  std::uint32_t* pixels_ = nullptr;  // top-down, the whole window
  HFONT captionFont_ = nullptr;
};

}  // namespace tolvane::platform
