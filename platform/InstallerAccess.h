#pragma once
// Who may change what the program installs. The folders it makes belong to the
// installer: the user it runs as, SYSTEM and Administrators have full control
// (passed on to every file and folder made inside), everyone else may only read
// and run what is there. Under C:\ a folder made with default security would
// inherit "Authenticated Users: Modify", and any other user of the machine could
// put a program of theirs where the main client starts from.
//
// The rule here is the one both file systems apply (FileSystem::CreateFolder,
// SecureFolder and OnlyInstallerMayWrite): which entries of an access list let
// someone other than the installer write, and whose ownership counts as the
// installer's. It never calls the system, so it is tested on every build.

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::platform {

// The installer's descriptor in the security descriptor definition language,
// for the user whose SID is `userSid` ("S-1-5-21-..."): a protected list (nothing
// inherited from the folder above), SYSTEM, Administrators and the user with
// full control, Everyone with read and execute (0x1200a9: list, read, traverse,
// attributes, read control, synchronize), every entry inherited by files and
// folders made inside.
std::string InstallerFolderSddl(const std::string& userSid);

// Whether a principal (by its SID's text) is one the installation trusts: the
// user the program runs as, SYSTEM, Administrators, or TrustedInstaller (which owns
// what Windows itself installs, and folders under Program Files).
bool IsInstallerSid(const std::string& sid, const std::string& userSid);

// The rights that let a principal change a file or a folder's content, remove it,
// or change who may: write or append data (in a folder: add files and folders),
// delete a folder's children, delete, change the access list, take ownership, and
// the generic write and all rights.
inline constexpr std::uint32_t kRightsThatChange = 0x00000002u | 0x00000004u | 0x00000040u |
                                                   0x00010000u | 0x00040000u | 0x00080000u |
                                                   0x10000000u | 0x40000000u;

// One entry of a discretionary access list, as far as the rule needs it.
struct AccessEntry {
  enum class Kind { kAllow, kDeny, kOther };
  Kind kind = Kind::kAllow;
  bool inheritOnly = false;  // passed on to children, no rights on this object itself
  bool installer = false;    // the SID is one IsInstallerSid accepts
  std::uint32_t mask = 0;
};

// True when the list lets anyone but the installer change the object. A missing
// list (a NULL DACL) lets everyone do everything. Entries that deny are not
// weighed (a deny for one group can be passed by another that the same user holds),
// and an entry of a kind not read here counts as letting others write, so that what
// cannot be judged is never trusted.
bool LetsOthersChange(const std::vector<AccessEntry>* dacl);

// Whether a file's content can only have come from the installer: its owner (who may
// always change the list) is the installer's and nobody else may change it.
bool OnlyInstallerMayChange(bool ownerIsInstaller, const std::vector<AccessEntry>* dacl);

}  // namespace tolvane::platform
