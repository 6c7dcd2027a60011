#include "platform/win32/Win32Shell.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/win32/SystemFunction.h"

namespace tolvane::platform {

Win32Shell::~Win32Shell() {
  if (!comStarted_) return;
  if (const auto uninitialize = TOLVANE_SYSTEM_FUNCTION(L"ole32.dll", CoUninitialize))
    uninitialize();
}

void Win32Shell::Prepare() {
  if (prepared_) return;
  prepared_ = true;
  // The shell may hand the verb to COM objects, which want an apartment.
  if (const auto initialize = TOLVANE_SYSTEM_FUNCTION(L"ole32.dll", CoInitializeEx))
    comStarted_ = SUCCEEDED(initialize(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  PreloadSystemLibrary(L"shell32.dll");
}

bool Win32Shell::Open(std::uintptr_t owner, const std::string& file, const std::string& parameters,
                      const std::string& workingFolder) {
  Prepare();
  static const auto shellExecute = TOLVANE_SYSTEM_FUNCTION(L"shell32.dll", ShellExecuteA);
  if (shellExecute == nullptr) return false;
  const HINSTANCE result =
      shellExecute(reinterpret_cast<HWND>(owner), "open", file.c_str(),
                   parameters.empty() ? nullptr : parameters.c_str(),
                   workingFolder.empty() ? nullptr : workingFolder.c_str(), SW_SHOWNORMAL);
  // ShellExecuteA reports success as a value above 32, an error code otherwise.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace tolvane::platform
