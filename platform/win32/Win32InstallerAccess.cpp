#include "platform/win32/Win32InstallerAccess.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/InstallerAccess.h"
#include "platform/win32/SystemFunction.h"

namespace tolvane::platform {

namespace {

// Advapi32, looked up on first use: the import table stays as it is, and a run
// whose folders exist and refuse others already reads one list and sets none.
struct SecurityFunctions {
  SystemFunctions advapi32{L"advapi32.dll"};
  decltype(&OpenProcessToken) openProcessToken = TOLVANE_FIND_FUNCTION(advapi32, OpenProcessToken);
  decltype(&GetTokenInformation) getTokenInformation =
      TOLVANE_FIND_FUNCTION(advapi32, GetTokenInformation);
  decltype(&ConvertSidToStringSidA) convertSidToStringSid =
      TOLVANE_FIND_FUNCTION(advapi32, ConvertSidToStringSidA);
  decltype(&ConvertStringSecurityDescriptorToSecurityDescriptorA) convertStringToDescriptor =
      TOLVANE_FIND_FUNCTION(advapi32, ConvertStringSecurityDescriptorToSecurityDescriptorA);
  decltype(&GetSecurityDescriptorDacl) getDescriptorDacl =
      TOLVANE_FIND_FUNCTION(advapi32, GetSecurityDescriptorDacl);
  decltype(&GetNamedSecurityInfoA) getNamedSecurityInfo =
      TOLVANE_FIND_FUNCTION(advapi32, GetNamedSecurityInfoA);
  decltype(&SetNamedSecurityInfoA) setNamedSecurityInfo =
      TOLVANE_FIND_FUNCTION(advapi32, SetNamedSecurityInfoA);
  decltype(&GetAce) getAce = TOLVANE_FIND_FUNCTION(advapi32, GetAce);
};

const SecurityFunctions* Security() {
  static const SecurityFunctions functions;
  return functions.advapi32.Complete() ? &functions : nullptr;
}

// Memory the security calls hand out, given back with LocalFree.
class LocalMemory {
 public:
  LocalMemory() = default;
  ~LocalMemory() {
    if (memory_ != nullptr) LocalFree(memory_);
  }
  LocalMemory(const LocalMemory&) = delete;
  LocalMemory& operator=(const LocalMemory&) = delete;
  void** out() { return &memory_; }
  void* get() const { return memory_; }

 private:
  void* memory_ = nullptr;
};

std::string SidText(const SecurityFunctions& f, PSID sid) {
  LocalMemory text;
  if (sid == nullptr || !f.convertSidToStringSid(sid, reinterpret_cast<LPSTR*>(text.out()))) {
    return std::string();
  }
  return std::string(static_cast<const char*>(text.get()));
}

std::string ReadRunningUserSid(const SecurityFunctions& f) {
  HANDLE token = nullptr;
  if (!f.openProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
  DWORD size = 0;
  f.getTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size == 0 ? 1 : size);
  const bool read = f.getTokenInformation(token, TokenUser, buffer.data(), size, &size) != 0;
  CloseHandle(token);
  if (!read) return std::string();
  return SidText(f, reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
}

// The installer's descriptor, made for the running user; false (with the system's
// code in `error`) when it cannot be.
bool InstallerDescriptor(const SecurityFunctions& f, LocalMemory& descriptor, DWORD& error) {
  const std::string user = RunningUserSid();
  if (user.empty()) {
    error = ERROR_NO_TOKEN;
    return false;
  }
  if (!f.convertStringToDescriptor(InstallerFolderSddl(user).c_str(), SDDL_REVISION_1,
                                   descriptor.out(), nullptr)) {
    error = GetLastError();
    return false;
  }
  return true;
}

AccessEntry::Kind KindOf(BYTE type) {
  switch (type) {
    case ACCESS_ALLOWED_ACE_TYPE:
      return AccessEntry::Kind::kAllow;
    case ACCESS_DENIED_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
      return AccessEntry::Kind::kDeny;
    default:
      return AccessEntry::Kind::kOther;
  }
}

// The list's entries as the rule reads them. Allowing and denying entries share
// one layout (header, mask, SID); other kinds are taken by kind alone.
std::vector<AccessEntry> EntriesOf(const SecurityFunctions& f, PACL dacl, const std::string& user) {
  std::vector<AccessEntry> entries;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!f.getAce(dacl, i, &ace)) {
      entries.push_back({AccessEntry::Kind::kOther, false, false, 0});
      continue;
    }
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    AccessEntry entry;
    entry.kind = KindOf(header->AceType);
    entry.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      entry.mask = allowed->Mask;
      entry.installer = IsInstallerSid(SidText(f, &allowed->SidStart), user);
    }
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace

std::string RunningUserSid() {
  static const std::string sid = [] {
    const SecurityFunctions* f = Security();
    return f == nullptr ? std::string() : ReadRunningUserSid(*f);
  }();
  return sid;
}

std::uint32_t CreateInstallerFolder(const std::string& path) {
  const SecurityFunctions* f = Security();
  if (f == nullptr) return ERROR_PROC_NOT_FOUND;
  LocalMemory descriptor;
  DWORD error = 0;
  if (!InstallerDescriptor(*f, descriptor, error)) return error;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  return CreateDirectoryA(path.c_str(), &attributes) ? 0
                                                     : static_cast<std::uint32_t>(GetLastError());
}

SecuredFolder SecureInstallerFolder(const std::string& path) {
  const SecurityFunctions* f = Security();
  if (f == nullptr) return {false, ERROR_PROC_NOT_FOUND};
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  PACL dacl = nullptr;
  LocalMemory found;
  DWORD error = f->getNamedSecurityInfo(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, &dacl, nullptr, found.out());
  if (error != ERROR_SUCCESS) return {false, static_cast<std::uint32_t>(error)};
  const std::vector<AccessEntry> entries =
      dacl == nullptr ? std::vector<AccessEntry>() : EntriesOf(*f, dacl, RunningUserSid());
  if (!LetsOthersChange(dacl == nullptr ? nullptr : &entries)) return {false, 0};

  LocalMemory descriptor;
  if (!InstallerDescriptor(*f, descriptor, error))
    return {false, static_cast<std::uint32_t>(error)};
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL installer = nullptr;
  if (!f->getDescriptorDacl(descriptor.get(), &present, &installer, &defaulted) || !present) {
    return {false, static_cast<std::uint32_t>(ERROR_INVALID_SECURITY_DESCR)};
  }
  // Protected: nothing more comes from the folder above. The system passes the
  // list's inherited entries on to the files and folders inside.
  error = f->setNamedSecurityInfo(name.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, installer, nullptr);
  if (error != ERROR_SUCCESS) return {false, static_cast<std::uint32_t>(error)};
  return {true, 0};
}

bool OnlyInstallerMayWriteFile(const std::string& path) {
  const SecurityFunctions* f = Security();
  if (f == nullptr) return false;
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  PSID owner = nullptr;
  PACL dacl = nullptr;
  LocalMemory found;
  if (f->getNamedSecurityInfo(name.data(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, found.out()) != ERROR_SUCCESS) {
    return false;
  }
  const std::string user = RunningUserSid();
  const std::vector<AccessEntry> entries =
      dacl == nullptr ? std::vector<AccessEntry>() : EntriesOf(*f, dacl, user);
  return OnlyInstallerMayChange(IsInstallerSid(SidText(*f, owner), user),
                                dacl == nullptr ? nullptr : &entries);
}

}  // namespace tolvane::platform
