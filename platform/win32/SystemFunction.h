#pragma once
// Functions of Windows' own DLLs that only some runs need, looked up on their
// first use instead of imported: the loader maps and initialises every import
// before the program's first line runs, and an up-to-date run neither verifies
// code nor starts a program until its very end. The DLLs are loaded from the
// system folder only, never from the program's folder or the current one.

#include <windows.h>

namespace tolvane::platform {

// The function, or nullptr when the DLL or the function is missing. A DLL once
// loaded stays loaded. Looking up is cheap after the first time but not free:
// callers keep what they got.
FARPROC SystemFunctionAddress(const wchar_t* dll, const char* name);

template <typename Function>
Function SystemFunction(const wchar_t* dll, const char* name) {
  // Through the generic function type, which every function type may be cast to.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(SystemFunctionAddress(dll, name)));
}

// Loads the DLL now (from the system folder), so that a later first use does not
// wait for it. False when it cannot be loaded.
bool PreloadSystemLibrary(const wchar_t* dll);

}  // namespace tolvane::platform

// The function of that name, typed as its declaration in the Windows headers.
#define TOLVANE_SYSTEM_FUNCTION(dll, name) \
  ::tolvane::platform::SystemFunction<decltype(&name)>(dll, #name)
