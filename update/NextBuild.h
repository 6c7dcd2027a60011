#pragma once
// The self-update's next build (Quendro.exe in the working folder), from the one
// an earlier self-update left to the digest kept for the copy mode: cleared once
// it is the running build, taken again while it is still the one offered,
// fetched otherwise, vetted, and with release keys kept for the copy mode
// (update/VerifiedNextBuild.h).

#include <optional>
#include <string>

#include "update/CustomerFiles.h"
#include "update/VersionFile.h"

namespace tolvane::update {

// After the login: a next build that is the running build has done its work and
// goes. One that is not was left by a copy mode that did not finish; Take takes
// it again or replaces it, and the hand-off removes it when this run does not
// start it. A copy the copy mode was writing when it stopped goes either way.
void ClearFinishedSelfUpdate(platform::FileSystem& fs, platform::CodeTrust& trust, RunLog& log);

struct NextBuildOutcome {
  bool accepted = false;  // fetched or taken again, whole, vetted (and kept)
  // With release keys, the accepted build's vouched digest.
  std::optional<platform::Sha256Digest> digest;
  std::string decision;  // what was decided, for the log and the publisher
};

class NextBuild {
 public:
  explicit NextBuild(const CustomerFolderServices& services) : s_(services), files_(services) {}

  // The next build `offer` names, when its version is newer than `running`.
  // Without release keys the offer is the version file's version and the build is
  // the server's, of the size the server answers; one already there is taken
  // again when it has that size and says the offered version. With release keys
  // (`vouched`: the offer verified as signed) the build must be the one the offer
  // vouches for, by size and digest, and say the offered version; its digest is
  // then kept for the copy mode.
  NextBuildOutcome Take(const VersionFile& offer, bool vouched, const std::string& running);

 private:
  // The build's expected size and digest: vouched, or the server's size; nothing
  // when the server has none within the bound.
  std::optional<WantedFile> Wanted(const VersionFile& offer, bool vouched);
  bool Says(const std::string& path, const std::string& version);
  // The copy mode replaces the working folder's Tolvane.exe. A program started from
  // a shortcut whose working folder is elsewhere is not the one replaced, and every
  // later start would fetch the build again: the log says so in one line.
  void NoteWhereThisProgramRuns();
  // The checks a fetched next build must pass before it may run.
  bool Vet(const std::string& path, std::string& why);
  bool KeepForCopyMode(const std::string& path, const platform::Sha256Digest& digest);
  NextBuildOutcome Refused(const std::string& why, const std::string& path);

  CustomerFolderServices s_;
  CustomerFiles files_;
};

}  // namespace tolvane::update
