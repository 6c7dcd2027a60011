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

// The functions a caller needs from one DLL, looked up together: Complete() tells
// whether every one was found, so that a caller can refuse to start half-equipped.
class SystemFunctions {
 public:
  explicit SystemFunctions(const wchar_t* dll) : dll_(dll) {}

  template <typename Function>
  Function Find(const char* name) {
    const Function found = SystemFunction<Function>(dll_, name);
    if (found == nullptr) ++missing_;
    return found;
  }
  bool Complete() const { return missing_ == 0; }

 private:
  const wchar_t* dll_;
  int missing_ = 0;
};

}  // namespace tolvane::platform

// The function of that name, typed as its declaration in the Windows headers.
#define TOLVANE_SYSTEM_FUNCTION(dll, name) \
  ::tolvane::platform::SystemFunction<decltype(&name)>(dll, #name)
// The same, found through a SystemFunctions that keeps count of what is missing.
#define TOLVANE_FIND_FUNCTION(functions, name) (functions).Find<decltype(&name)>(#name)
