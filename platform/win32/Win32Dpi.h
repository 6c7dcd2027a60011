#pragma once
// The screen scale (dots per inch) that a window should be drawn at. The calls
// that answer it per monitor are newer than Windows 7 and are looked up at run
// time; without them the system's one scale serves.

#include <windows.h>

namespace tolvane::platform {

// The scale of the primary monitor, where the update window opens.
int PrimaryMonitorDpi();

// The scale of the monitor that the window is on.
int WindowDpi(HWND window);

}  // namespace tolvane::platform
