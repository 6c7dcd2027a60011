#include "platform/win32/Win32Shell.h"

#include <windows.h>
#include <shellapi.h>

namespace tolvane::platform {

void Win32Shell::Open(std::uintptr_t owner, const std::string& file, const std::string& parameters,
                      const std::string& workingFolder) {
  // The result is not looked at: a program that does not start is not reported.
  ShellExecuteA(reinterpret_cast<HWND>(owner), "open", file.c_str(),
                parameters.empty() ? nullptr : parameters.c_str(),
                workingFolder.empty() ? nullptr : workingFolder.c_str(), SW_SHOWNORMAL);
}

}  // namespace tolvane::platform
