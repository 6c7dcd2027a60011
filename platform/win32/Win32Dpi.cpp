/*
 * Answers a DPI by falling back in steps: the window's own value, then its monitor's, then the
 * system's, so the result is positive even where the newer calls are missing.
 */
#include "platform/win32/Win32Dpi.h"

#include "platform/win32/SystemFunction.h"

namespace tolvane::platform {

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  // With no screen context or no usable value, the answer is 96, which is 100% scale.
  return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// Windows 8.1 and later.
int MonitorDpi(HMONITOR monitor) {
  // Looked up once; a null result is kept too, so a missing function is not searched for again.
  static const auto getDpiForMonitor =
      SystemFunction<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  UINT x = 0, y = 0;
  if (getDpiForMonitor != nullptr && monitor != nullptr &&
      SUCCEEDED(getDpiForMonitor(monitor, kEffectiveDpi, &x, &y)) && x > 0)
    return static_cast<int>(x);
  return SystemDpi();
}

}  // namespace

int PrimaryMonitorDpi() {
  return MonitorDpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

int WindowDpi(HWND window) {
  // Windows 10 1607 and later.
  static const auto getDpiForWindow =
      SystemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (getDpiForWindow != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi > 0) return static_cast<int>(dpi);
  }
  // A window that touches no monitor gets the primary one's scale.
  return MonitorDpi(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY));
}

}  // namespace tolvane::platform
