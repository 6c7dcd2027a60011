#pragma once
// What a client with a given installation would do with a list: the folders it
// makes, the files it deletes and fetches, and where it then looks for its
// customer folder, found by running the client's own interpreter.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/Locale.h"
#include "tools/publish/ScratchInstallation.h"

namespace tolvane::publish {

struct PlannedFetch {
  std::string serverPath;
  std::string localPath;
  std::string size;
  std::string reason;          // "missing", "stamp differs ...", "size differs ..."
  bool folderMissing = false;  // the download has no folder to go into
  // The form a client fetches it in first, as the client chooses it
  // (update::FormsToTry): "the patch NAME", "the compressed file NAME" or "the
  // whole file", with its bytes (-1: a size clients cannot read); a patch's base.
  std::string form = "the whole file";
  std::int64_t formBytes = -1;
  std::string patchBase;           // "5f1c...(16) 1200 bytes, 2026-11-02 09:30:00"
  std::vector<std::string> notes;  // why a listed patch is not used
};

struct Plan {
  std::vector<std::string> foldersMade;
  std::vector<std::string> filesDeleted;
  std::vector<PlannedFetch> fetches;
  std::string customerFolder;  // after every fetch succeeded
  std::string serverFolder;    // the server folder it is below: the last one a fetch entered
  std::string stoppedAt;       // the error box's text and line, when the client would stop
  // A release (a SERIAL line, or SHA256 lines for builds with release keys) goes in
  // whole at its commit: the fetches are staged, then every one of them replaces
  // its file and every file in filesDeleted goes, in one commit.
  bool release = false;
  // The bytes the fetches need on each volume ("C:\"), beside what is installed.
  std::map<std::string, std::int64_t> bytesByVolume;
};

// Runs the list over the installation (which it changes) in the time zone in force.
// The installed file a patch is made from is recognised as the client does: by
// its size and stamp, or for a list with SHA256 lines (builds with release keys)
// by the digest the installation's file holds (ScratchInstallation::InstalledDigest,
// as a client's kept record of it).
Plan PlanRun(const std::string& listText, ScratchInstallation& installation,
             const platform::TimeWords& words, const std::string& companyCode);

// The local folders a list names (CPATH, DFILE and MKDIR folders, and every folder
// above them) and the product folder.
std::vector<std::string> FoldersOfList(const std::string& listText);

std::string FormatPlan(const Plan& plan);

}  // namespace tolvane::publish
