// HoldDesktop.exe: keeps Wine's desktop (its explorer.exe /desktop process) up
// for as long as it runs, as Windows' shell always is. Without it the first
// window of every run starts that process, and it ends about a second after the
// last window is gone, so a run's start cost would depend on how long ago the
// previous run ended. Shows nothing; the benchmark ends it by its process id.

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // A hidden top-level window ties this process to the desktop.
  HWND window = CreateWindowExW(0, L"STATIC", L"hold", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                instance, nullptr);
  if (window == nullptr) return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
