// Drives the code-signing check for codetrust.sh.
//
//   codetrust_check.exe check CANDIDATE            pins this program's own signer
//   codetrust_check.exe check-against PINNED CANDIDATE
//   codetrust_check.exe trust-root CERT.der        adds a root to the user's trusted roots
//
// Prints "accepted" or "refused" and exits 0 or 1; 2 for a usage or set-up error.

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/Win32CodeTrust.h"

namespace {

int Verdict(bool accepted) {
  std::printf("%s\n", accepted ? "accepted" : "refused");
  return accepted ? 0 : 1;
}

int TrustRoot(const wchar_t* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> der((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
  if (der.empty()) return 2;
  HCERTSTORE root =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (root == nullptr) return 2;
  const BOOL added = CertAddEncodedCertificateToStore(
      root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
      static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(root, 0);
  return added ? 0 : 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring verb = argc > 1 ? argv[1] : L"";
  if (verb == L"check" && argc == 3) {
    // Through the interface the update run uses, which takes ANSI paths.
    char path[MAX_PATH * 2];
    if (WideCharToMultiByte(CP_ACP, 0, argv[2], -1, path, sizeof path, nullptr, nullptr) == 0)
      return 2;
    tolvane::platform::Win32CodeTrust trust;
    return Verdict(trust.AcceptsNextBuild(path));
  }
  if (verb == L"check-against" && argc == 4)
    return Verdict(tolvane::platform::Win32CodeTrust(argv[2]).Accepts(argv[3]));
  if (verb == L"trust-root" && argc == 3) return TrustRoot(argv[2]);
  std::fprintf(stderr,
               "usage: codetrust_check check CANDIDATE | check-against PINNED CANDIDATE | "
               "trust-root CERT.der\n");
  return 2;
}
