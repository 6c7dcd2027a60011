#include "update/InstallationFolders.h"

#include <optional>
#include <string>

#include "fsutil/FileHelpers.h"
#include "update/Places.h"
#include "update/ReleaseState.h"

namespace tolvane::update {

namespace {

struct Folder {
  const char* path;
  const char* name;  // for the log
};

void ForgetKeptChecks(platform::FileSystem& fs, std::uint64_t minimumSerial, RunLog& log) {
  if (!fsutil::FileExists(fs, kReleaseStateFile)) return;
  std::optional<ReleaseState> state = ReleaseState::Load(fs, minimumSerial);
  if (!state || !state->HasChecked()) return;
  state->ForgetChecked();
  log.Event(state->Save(fs) ? "kept digest checks forgotten: each file is hashed once more"
                            : "kept digest checks could not be forgotten");
}

}  // namespace

void SecureInstallationFolders(platform::FileSystem& fs, std::uint64_t minimumSerial, RunLog& log) {
  const Folder folders[] = {{kProductFolderBare, "product folder"},
                            {kReleaseStateFolder, "release state folder"}};
  bool open = false;
  for (const Folder& folder : folders) {
    if (fsutil::DirectoryExists(fs, folder.path) && !fs.OnlyInstallerMayWrite(folder.path)) {
      open = true;
    }
  }
  if (!open) return;
  ForgetKeptChecks(fs, minimumSerial, log);
  for (const Folder& folder : folders) {
    if (!fsutil::DirectoryExists(fs, folder.path)) continue;
    const platform::SecuredFolder secured = fs.SecureFolder(folder.path);
    if (secured.tightened) {
      log.Event(std::string(folder.name) +
                ": other users could change it; now only this user, SYSTEM and Administrators can");
    } else if (secured.error != 0) {
      log.Event(std::string(folder.name) + ": its access list could not be changed (error " +
                std::to_string(secured.error) + "): other users may still change it");
    } else if (!fs.OnlyInstallerMayWrite(folder.path)) {
      log.Event(std::string(folder.name) + ": owned by another user, who may change it");
    }
  }
}

}  // namespace tolvane::update
