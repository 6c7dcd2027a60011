#pragma once
// The seam between the update window's logic and a real window. The Win32 host
// draws the window and runs the message loop; the test stand-in records what the
// logic asked for and lets a test run code inside the message pump.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace tolvane::platform {

// The window's events, implemented by the update window's logic. A host calls
// them through DispatchEvent so that an escaping error reaches the error box.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  virtual void OnCreate() = 0;
  virtual void OnActivate() = 0;
  virtual void OnStartTimer() = 0;
  virtual void OnClose() = 0;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  virtual void SetCaption(const std::string& text) = 0;
  // The gauge's stored range and value changed: draw it again. The Win32 host
  // paints only what a person can see (a change of the bar's drawn width, at most
  // about 60 times a second) and draws a held-back change soon after.
  virtual void PaintGauge(int minValue, int maxValue, int value) = 0;
  // Paints the whole window at once (before slow work starts).
  virtual void RepaintNow() = 0;
  // Handles every pending window message, then returns (no waiting). Cheap when
  // called often: the Win32 host looks into the queue at most every few
  // milliseconds.
  virtual void ProcessMessages() = 0;
  // True once the application has been asked to end (its main window closed).
  virtual bool ApplicationTerminated() const = 0;

  virtual void StartGaugeAnimation() = 0;
  virtual void StopGaugeAnimation() = 0;

  // The one-shot start timer (100 ms); when it fires the host calls OnStartTimer.
  virtual void EnableStartTimer(bool enabled) = 0;

  // Closes the window: OnClose runs, the window goes, the application ends.
  virtual void Close() = 0;

  // The plain message dialog: text in the Korean code page (CP949), one OK
  // button, the application title as caption; modal.
  virtual void ShowMessage(const std::string& cp949Text) = 0;
  // The standard error box for an error that nothing caught.
  virtual void ShowError(const std::string& message) = 0;

  // The window's handle, for owner windows of started programs (0 for none).
  virtual std::uintptr_t Handle() const = 0;
};

// Runs one event handler the way the application does: an error that escapes it
// goes to the standard error box and the application carries on.
inline void DispatchEvent(WindowHost& host, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    host.ShowError(e.what());
  }
}

}  // namespace tolvane::platform
