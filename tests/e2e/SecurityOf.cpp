// SecurityOf.exe: prints who owns a file or folder and who may do what with it, as
// the system reports them, so that a test can see the descriptor the updater gave
// the folders it made.
//
//   SecurityOf.exe PATH...
//
// First line: "user <SID>", the running user. Then one line per PATH: the path, a
// tab, and its owner and access list in the security descriptor definition
// language (GetNamedSecurityInfoA, ConvertSecurityDescriptorToStringSecurityDescriptorA),
// or "error <code>". Exit code 0 when every path could be read, 1 otherwise.

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <vector>

namespace {

bool PrintRunningUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size == 0 ? 1 : size);
  const BOOL read = GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  LPSTR text = nullptr;
  if (!read ||
      !ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return false;
  }
  std::printf("user %s\n", text);
  LocalFree(text);
  return true;
}

bool PrintSecurityOf(char* path) {
  const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetNamedSecurityInfoA(path, SE_FILE_OBJECT, wanted, nullptr, nullptr, nullptr,
                                            nullptr, &descriptor);
  LPSTR text = nullptr;
  const bool ok =
      error == ERROR_SUCCESS && ConvertSecurityDescriptorToStringSecurityDescriptorA(
                                    descriptor, SDDL_REVISION_1, wanted, &text, nullptr);
  if (ok) {
    std::printf("%s\t%s\n", path, text);
  } else {
    std::printf("%s\terror %lu\n", path, error != ERROR_SUCCESS ? error : GetLastError());
  }
  if (text != nullptr) LocalFree(text);
  if (descriptor != nullptr) LocalFree(descriptor);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool ok = PrintRunningUser();
  for (int i = 1; i < argc; ++i) ok = PrintSecurityOf(argv[i]) && ok;
  return ok ? 0 : 1;
}
