#include "platform/InstallerAccess.h"

namespace tolvane::platform {

namespace {

constexpr const char* kSystemSid = "S-1-5-18";
constexpr const char* kAdministratorsSid = "S-1-5-32-544";
constexpr const char* kTrustedInstallerSid =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// SID texts are compared without letter case: the system writes "S-", a hand may not.
bool SameSid(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'a' && a[i] <= 'z') ? static_cast<char>(a[i] - 32) : a[i];
    const char y = (b[i] >= 'a' && b[i] <= 'z') ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string InstallerFolderSddl(const std::string& userSid) {
  return "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + userSid + ")(A;OICI;0x1200a9;;;WD)";
}

bool IsInstallerSid(const std::string& sid, const std::string& userSid) {
  if (sid.empty()) return false;
  return (!userSid.empty() && SameSid(sid, userSid)) || SameSid(sid, kSystemSid) ||
         SameSid(sid, kAdministratorsSid) || SameSid(sid, kTrustedInstallerSid);
}

bool LetsOthersChange(const std::vector<AccessEntry>* dacl) {
  if (dacl == nullptr) return true;
  for (const AccessEntry& entry : *dacl) {
    if (entry.kind == AccessEntry::Kind::kOther) return true;
    if (entry.kind != AccessEntry::Kind::kAllow || entry.inheritOnly || entry.installer) continue;
    if ((entry.mask & kRightsThatChange) != 0) return true;
  }
  return false;
}

bool OnlyInstallerMayChange(bool ownerIsInstaller, const std::vector<AccessEntry>* dacl) {
  return ownerIsInstaller && !LetsOthersChange(dacl);
}

}  // namespace tolvane::platform
