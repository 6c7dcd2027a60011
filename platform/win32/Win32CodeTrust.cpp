#include "platform/win32/Win32CodeTrust.h"

#include <windows.h>
#include <wincrypt.h>
#include <softpub.h>
#include <wintrust.h>

#include <cstddef>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/win32/SystemFunction.h"

namespace tolvane::platform {

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Crypt32 and WinTrust, looked up on first use: only a run that fetched a next
// build checks code. A function that cannot be found refuses the build.
struct TrustFunctions {
  SystemFunctions crypt32{L"crypt32.dll"};
  SystemFunctions wintrust{L"wintrust.dll"};
  decltype(&CryptQueryObject) cryptQueryObject = TOLVANE_FIND_FUNCTION(crypt32, CryptQueryObject);
  decltype(&CryptMsgGetParam) cryptMsgGetParam = TOLVANE_FIND_FUNCTION(crypt32, CryptMsgGetParam);
  decltype(&CertFindCertificateInStore) certFindCertificateInStore =
      TOLVANE_FIND_FUNCTION(crypt32, CertFindCertificateInStore);
  decltype(&CertFreeCertificateContext) certFreeCertificateContext =
      TOLVANE_FIND_FUNCTION(crypt32, CertFreeCertificateContext);
  decltype(&CryptMsgClose) cryptMsgClose = TOLVANE_FIND_FUNCTION(crypt32, CryptMsgClose);
  decltype(&CertCloseStore) certCloseStore = TOLVANE_FIND_FUNCTION(crypt32, CertCloseStore);
  decltype(&CryptMsgControl) cryptMsgControl = TOLVANE_FIND_FUNCTION(crypt32, CryptMsgControl);
  decltype(&CertGetCertificateChain) certGetCertificateChain =
      TOLVANE_FIND_FUNCTION(crypt32, CertGetCertificateChain);
  decltype(&CertVerifyCertificateChainPolicy) certVerifyCertificateChainPolicy =
      TOLVANE_FIND_FUNCTION(crypt32, CertVerifyCertificateChainPolicy);
  decltype(&CertFreeCertificateChain) certFreeCertificateChain =
      TOLVANE_FIND_FUNCTION(crypt32, CertFreeCertificateChain);
  decltype(&CertCompareCertificateName) certCompareCertificateName =
      TOLVANE_FIND_FUNCTION(crypt32, CertCompareCertificateName);
  decltype(&WinVerifyTrust) winVerifyTrust = TOLVANE_FIND_FUNCTION(wintrust, WinVerifyTrust);

  bool Complete() const { return crypt32.Complete() && wintrust.Complete(); }
};

const TrustFunctions& Trust() {
  static const TrustFunctions functions;
  return functions;
}

std::wstring OwnModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
}

std::wstring FromAnsi(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string ToAnsi(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                      nullptr, nullptr);
  return text;
}

// Whether a program file has a certificate table (the PE security directory) at
// all. An unsigned build has none; a signed one keeps it even when the signature
// in it is damaged. A file that cannot be read or parsed counts as having one, so
// that doubt never switches the check off.
bool HasCertificateTable(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return true;
  const auto readAt = [file](LONG offset, void* buffer, DWORD size) {
    DWORD got = 0;
    return SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           ReadFile(file, buffer, size, &got, nullptr) && got == size;
  };
  bool table = true;
  IMAGE_DOS_HEADER dos{};
  DWORD signature = 0;
  WORD magic = 0;
  if (readAt(0, &dos, sizeof dos) && dos.e_magic == IMAGE_DOS_SIGNATURE &&
      readAt(dos.e_lfanew, &signature, sizeof signature) && signature == IMAGE_NT_SIGNATURE) {
    const LONG optional =
        dos.e_lfanew + static_cast<LONG>(sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER));
    if (readAt(optional, &magic, sizeof magic)) {
      IMAGE_DATA_DIRECTORY security{};
      LONG directories = -1;
      if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        directories =
            optional + static_cast<LONG>(offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory));
      if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        directories =
            optional + static_cast<LONG>(offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory));
      if (directories >= 0 &&
          readAt(directories + static_cast<LONG>(IMAGE_DIRECTORY_ENTRY_SECURITY * sizeof security),
                 &security, sizeof security))
        table = security.Size != 0;
    }
  }
  CloseHandle(file);
  return table;
}

// The embedded Authenticode signature of a program file: its message, the
// certificates it carries and the one that signed it.
class EmbeddedSignature {
 public:
  explicit EmbeddedSignature(const std::wstring& path) {
    if (path.empty() || !Trust().Complete()) return;
    DWORD encoding = 0;
    DWORD contentType = 0;
    DWORD format = 0;
    if (!Trust().cryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(),
                                  CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                                  CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType,
                                  &format, &store_, &message_, nullptr))
      return;
    DWORD size = 0;
    if (!Trust().cryptMsgGetParam(message_, CMSG_SIGNER_CERT_INFO_PARAM, 0, nullptr, &size) ||
        size == 0)
      return;
    std::vector<BYTE> signerInfo(size);
    if (!Trust().cryptMsgGetParam(message_, CMSG_SIGNER_CERT_INFO_PARAM, 0, signerInfo.data(),
                                  &size))
      return;
    signer_ = Trust().certFindCertificateInStore(store_, kEncoding, 0, CERT_FIND_SUBJECT_CERT,
                                                 signerInfo.data(), nullptr);
  }
  ~EmbeddedSignature() {
    if (signer_ != nullptr) Trust().certFreeCertificateContext(signer_);
    if (message_ != nullptr) Trust().cryptMsgClose(message_);
    if (store_ != nullptr) Trust().certCloseStore(store_, 0);
  }
  EmbeddedSignature(const EmbeddedSignature&) = delete;
  EmbeddedSignature& operator=(const EmbeddedSignature&) = delete;

  // A signature is there and its signer certificate is among those it carries.
  bool Present() const { return signer_ != nullptr; }
  PCCERT_CONTEXT Signer() const { return signer_; }

  // The signer's signature over the signed content checks out with its key.
  bool SignerSignatureValid() const {
    return signer_ != nullptr && Trust().cryptMsgControl(message_, 0, CMSG_CTRL_VERIFY_SIGNATURE,
                                                         signer_->pCertInfo) != FALSE;
  }

  // The signer's chain ends in a root that this machine trusts for code signing.
  bool ChainTrusted() const {
    if (signer_ == nullptr) return false;
    LPSTR usage[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!Trust().certGetCertificateChain(nullptr, signer_, nullptr, store_, &para, 0, nullptr,
                                         &chain))
      return false;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    const bool trusted = Trust().certVerifyCertificateChainPolicy(
                             CERT_CHAIN_POLICY_AUTHENTICODE, chain, &policy, &status) != FALSE &&
                         status.dwError == 0;
    Trust().certFreeCertificateChain(chain);
    return trusted;
  }

 private:
  HCERTSTORE store_ = nullptr;
  HCRYPTMSG message_ = nullptr;
  PCCERT_CONTEXT signer_ = nullptr;
};

// WinVerifyTrust's verdict on an embedded signature: no interface, no revocation.
LONG VerifyTrust(const std::wstring& path) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  HWND noInterface = static_cast<HWND>(INVALID_HANDLE_VALUE);
  if (!Trust().Complete()) return static_cast<LONG>(TRUST_E_SYSTEM_ERROR);
  const LONG result = Trust().winVerifyTrust(noInterface, &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  Trust().winVerifyTrust(noInterface, &action, &data);
  return result;
}

// Failures that speak only of the trust in the certificate's chain, reported after
// the file's digest and the signature have been found intact.
bool OnlyTheChainFailed(LONG result) {
  switch (static_cast<HRESULT>(result)) {
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_UNTRUSTEDCA:
    case CERT_E_CHAINING:
    case CERT_E_EXPIRED:
    case CERT_E_VALIDITYPERIODNESTING:
    case CERT_E_WRONG_USAGE:
    case TRUST_E_BASIC_CONSTRAINTS:
      return true;
    default:
      return false;
  }
}

bool SameCertificate(PCCERT_CONTEXT a, PCCERT_CONTEXT b) {
  return a->cbCertEncoded == b->cbCertEncoded &&
         std::memcmp(a->pbCertEncoded, b->pbCertEncoded, a->cbCertEncoded) == 0;
}

bool SameSubject(PCCERT_CONTEXT a, PCCERT_CONTEXT b) {
  return Trust().certCompareCertificateName(X509_ASN_ENCODING, &a->pCertInfo->Subject,
                                            &b->pCertInfo->Subject) != FALSE;
}

}  // namespace

Win32CodeTrust::Win32CodeTrust() : pinned_(OwnModulePath()) {}

Win32CodeTrust::Win32CodeTrust(std::wstring pinnedFile) : pinned_(std::move(pinnedFile)) {}

bool Win32CodeTrust::AcceptsNextBuild(const std::string& path) { return Accepts(FromAnsi(path)); }

bool Win32CodeTrust::Accepts(const std::wstring& candidate) const {
  // A pinned file that carries a signature pins its signer even when that
  // signature no longer verifies: damage to our own file must not switch the check
  // off. Only a file with no certificate table at all is unsigned and pins nothing;
  // one whose signer cannot be read pins nothing that any build could match.
  const EmbeddedSignature pinned(pinned_);
  if (!pinned.Present()) return !HasCertificateTable(pinned_);

  const EmbeddedSignature next(candidate);
  if (!next.Present() || !next.SignerSignatureValid()) return false;
  const LONG trust = VerifyTrust(candidate);

  if (SameCertificate(pinned.Signer(), next.Signer()))
    return trust == ERROR_SUCCESS || OnlyTheChainFailed(trust);

  // Windows' own verdict covers the chain; it is asked again directly because not
  // every implementation of WinVerifyTrust applies the chain's trust.
  return trust == ERROR_SUCCESS && next.ChainTrusted() &&
         SameSubject(pinned.Signer(), next.Signer());
}

bool Win32CodeTrust::IsRunningBuild(const std::string& path) {
  const auto open = [](HANDLE file) { return file != INVALID_HANDLE_VALUE; };
  const HANDLE a = CreateFileW(pinned_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE b = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  bool same = open(a) && open(b);
  LARGE_INTEGER sizeA{};
  LARGE_INTEGER sizeB{};
  if (same) {
    same = GetFileSizeEx(a, &sizeA) && GetFileSizeEx(b, &sizeB) && sizeA.QuadPart == sizeB.QuadPart;
  }
  std::vector<char> bufferA(1 << 16);
  std::vector<char> bufferB(1 << 16);
  while (same) {
    DWORD readA = 0;
    DWORD readB = 0;
    if (!ReadFile(a, bufferA.data(), static_cast<DWORD>(bufferA.size()), &readA, nullptr) ||
        !ReadFile(b, bufferB.data(), static_cast<DWORD>(bufferB.size()), &readB, nullptr) ||
        readA != readB) {
      same = false;
      break;
    }
    if (readA == 0) break;
    same = std::equal(bufferA.begin(), bufferA.begin() + readA, bufferB.begin());
  }
  if (open(a)) CloseHandle(a);
  if (open(b)) CloseHandle(b);
  return same;
}

std::string Win32CodeTrust::RunningProgramPath() { return ToAnsi(OwnModulePath()); }

}  // namespace tolvane::platform
