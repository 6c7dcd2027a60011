#include "platform/win32/SystemFunction.h"

#include <string>

namespace tolvane::platform {

namespace {

HMODULE SystemLibrary(const wchar_t* dll) {
  if (HMODULE loaded = GetModuleHandleW(dll)) return loaded;
  // A full path: a bare name would be searched for in the program's folder first.
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, length) + L"\\" + dll;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

FARPROC SystemFunctionAddress(const wchar_t* dll, const char* name) {
  const HMODULE module = SystemLibrary(dll);
  return module != nullptr ? GetProcAddress(module, name) : nullptr;
}

bool PreloadSystemLibrary(const wchar_t* dll) { return SystemLibrary(dll) != nullptr; }

}  // namespace tolvane::platform
