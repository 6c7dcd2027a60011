// Which access lists and owners leave a file or folder to the installer alone: the
// rule both file systems apply before they trust a kept check of a file or leave a
// folder as it is.
#include <gtest/gtest.h>

#include <vector>

#include "platform/InstallerAccess.h"

namespace tolvane::platform {
namespace {

constexpr const char* kUser = "S-1-5-21-1004336348-1177238915-682003330-1001";

TEST(InstallerAccessTest, TheInstallerIsThisUserSystemAdministratorsAndTrustedInstaller) {
  const struct {
    const char* sid;
    bool installer;
  } cases[] = {
      {kUser, true},
      {"s-1-5-21-1004336348-1177238915-682003330-1001", true},
      {"S-1-5-18", true},
      {"S-1-5-32-544", true},
      {"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", true},
      // Another user of the same machine, one whose SID only starts like ours.
      {"S-1-5-21-1004336348-1177238915-682003330-1002", false},
      {"S-1-5-21-1004336348-1177238915-682003330-10011", false},
      {"S-1-5-11", false},      // Authenticated Users
      {"S-1-5-32-545", false},  // Users
      {"S-1-1-0", false},       // Everyone
      {"S-1-3-0", false},       // CREATOR OWNER, a placeholder nobody holds
      {"S-1-5-19", false},      // LOCAL SERVICE
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsInstallerSid(c.sid, kUser), c.installer) << c.sid;
  // Without the running user's SID only the system's own principals count.
  EXPECT_FALSE(IsInstallerSid(kUser, ""));
  EXPECT_TRUE(IsInstallerSid("S-1-5-18", ""));
}

TEST(InstallerAccessTest, AListLetsOthersChangeWhenAnEntryOnTheObjectGivesThemAWriteRight) {
  using Kind = AccessEntry::Kind;
  const AccessEntry system{Kind::kAllow, false, true, 0x001f01ff};
  const AccessEntry user{Kind::kAllow, false, true, 0x001f01ff};
  const AccessEntry everyoneReads{Kind::kAllow, false, false, 0x001200a9};
  const struct {
    const char* what;
    std::vector<AccessEntry> dacl;
    bool othersChange;
  } cases[] = {
      {"the installer's descriptor", {system, user, everyoneReads}, false},
      {"nobody at all", {}, false},
      {"Program Files: Users read, CREATOR OWNER generic all on children only",
       {system, {Kind::kAllow, false, false, 0x001200a9}, {Kind::kAllow, true, false, 0x10000000}},
       false},
      {"under C:\\ by default: Authenticated Users modify",
       {system, user, {Kind::kAllow, false, false, 0x001301bf}},
       true},
      {"C:\\ itself: Users may add folders",
       {system, {Kind::kAllow, false, false, 0x00000004}},
       true},
      {"Everyone may add files", {system, {Kind::kAllow, false, false, 0x00000002}}, true},
      {"Everyone may delete children", {system, {Kind::kAllow, false, false, 0x00000040}}, true},
      {"Everyone may delete it", {system, {Kind::kAllow, false, false, 0x00010000}}, true},
      {"Everyone may change the list", {system, {Kind::kAllow, false, false, 0x00040000}}, true},
      {"Everyone may take ownership", {system, {Kind::kAllow, false, false, 0x00080000}}, true},
      {"Everyone generic write", {system, {Kind::kAllow, false, false, 0x40000000}}, true},
      {"Everyone generic all", {system, {Kind::kAllow, false, false, 0x10000000}}, true},
      // Stamps and extended attributes alone do not change what the file holds.
      {"Everyone may write attributes", {system, {Kind::kAllow, false, false, 0x00000110}}, false},
      // A deny is not weighed: the same user may hold another group that is allowed.
      {"Everyone modify, denied to Users",
       {{Kind::kDeny, false, false, 0x001301bf}, {Kind::kAllow, false, false, 0x001301bf}},
       true},
      {"a deny alone", {system, {Kind::kDeny, false, false, 0x001f01ff}}, false},
      {"an entry of a kind not read here", {system, {Kind::kOther, false, false, 0}}, true},
      {"write for others on children only",
       {system, {Kind::kAllow, true, false, 0x001301bf}},
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(LetsOthersChange(&c.dacl), c.othersChange) << c.what;
  EXPECT_TRUE(LetsOthersChange(nullptr)) << "a NULL list lets everyone do everything";
}

TEST(InstallerAccessTest, OnlyTheInstallersOwnershipAndAClosedListLeaveAFileToTheInstaller) {
  const std::vector<AccessEntry> closed{{AccessEntry::Kind::kAllow, false, true, 0x001f01ff}};
  const std::vector<AccessEntry> open{{AccessEntry::Kind::kAllow, false, false, 0x001301bf}};
  EXPECT_TRUE(OnlyInstallerMayChange(true, &closed));
  // Its owner may always change the list: a file another user owns is theirs to change.
  EXPECT_FALSE(OnlyInstallerMayChange(false, &closed));
  EXPECT_FALSE(OnlyInstallerMayChange(true, &open));
  EXPECT_FALSE(OnlyInstallerMayChange(true, nullptr));
}

}  // namespace
}  // namespace tolvane::platform
