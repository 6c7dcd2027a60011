#include "update/NextBuild.h"

#include "fsutil/FileHelpers.h"
#include "platform/AsciiCase.h"
#include "platform/skin/WindowLook.h"
#include "update/Places.h"
#include "update/ProgramVersion.h"
#include "update/VerifiedNextBuild.h"

namespace tolvane::update {

void ClearFinishedSelfUpdate(platform::FileSystem& fs, platform::CodeTrust& trust, RunLog& log) {
  const std::string folder = fs.CurrentDirectory();
  const std::string nextBuild = JoinPath(folder, kNextBuild);
  fsutil::DeleteIfExists(fs, PartFileOf(JoinPath(folder, kUpdaterFile)));
  if (!fs.Attributes(nextBuild)) return;
  if (trust.IsRunningBuild(nextBuild)) {
    fs.DeleteFile(nextBuild);
    log.Event(std::string(kNextBuild) + " is this build, now in place: deleted");
  } else {
    log.Event(std::string(kNextBuild) + " left by an unfinished self-update: kept for now");
  }
}

NextBuildOutcome NextBuild::Take(const VersionFile& offer, bool vouched,
                                 const std::string& running) {
  const bool newer = IsNewerVersion(offer.version, running);
  s_.log.Event(std::string(vouched ? "signed version file" : "version file") + " offers \"" +
               offer.version + "\", this build is \"" + running +
               "\": " + (newer ? "newer" : "not newer"));
  if (!newer) return {false, std::nullopt, "not newer than this build"};
  NoteWhereThisProgramRuns();
  if (vouched && !offer.nextBuild) {
    s_.log.Event("next build not fetched: the signed version file vouches for none");
    return {false, std::nullopt, "the signed version file vouches for none"};
  }

  const std::string path = JoinPath(s_.fs.CurrentDirectory(), kNextBuild);
  s_.host.SetCaption(platform::skin::kCaptionUpdating);
  const std::optional<WantedFile> wanted = Wanted(offer, vouched);
  // Whole as wanted, and the build the version file names: a copy mode stopped
  // before it finished left it, and it can run as fetched.
  if (wanted && files_.LocalFileIs(*wanted) && (vouched || Says(path, offer.version))) {
    s_.log.Event(std::string(kNextBuild) + " beside the updater is " +
                 (vouched ? std::string("the signed one")
                          : "whole and says version \"" + offer.version + "\"") +
                 ": not fetched again");
  } else {
    fsutil::DeleteIfExists(s_.fs, path);
    if (!wanted || !files_.Fetch(*wanted)) {
      s_.log.Event("next build not fetched");
      return {false, std::nullopt,
              wanted ? "not fetched (" + s_.download.LastFailure() + ")"
                     : std::string("not fetched: the server has none within the bound")};
    }
  }
  // With release keys the bytes are the vouched ones; a publisher who vouched for
  // the wrong build must still not set every client restarting into it.
  if (vouched && !Says(path, offer.version)) {
    const std::optional<std::string> bytes = s_.fs.ReadWholeFile(path);
    const std::optional<std::string> said =
        bytes && static_cast<std::int64_t>(bytes->size()) <= kMaxNextBuildSize
            ? ReadProgramVersion(*bytes)
            : std::nullopt;
    return Refused("it says it is version \"" + said.value_or("") +
                       "\", the signed version file names \"" + offer.version + "\"",
                   path);
  }
  std::string why;
  if (!Vet(path, why)) return Refused(why, path);
  if (vouched && !KeepForCopyMode(path, offer.nextBuild->digest)) {
    // The copy mode would find no digest, or an earlier build's, to check its copy against.
    s_.log.Event(std::string("next build not started: its digest cannot be kept in ") +
                 kReleaseStateFile);
    return {false, std::nullopt, "its digest cannot be kept for the copy mode"};
  }
  s_.log.Event("next build accepted");
  NextBuildOutcome outcome{true, std::nullopt, "accepted, version " + offer.version};
  if (vouched) outcome.digest = offer.nextBuild->digest;
  return outcome;
}

void NextBuild::NoteWhereThisProgramRuns() {
  const std::string running = s_.trust.RunningProgramPath();
  if (running.empty()) return;
  const std::string replaced = JoinPath(s_.fs.CurrentDirectory(), kUpdaterFile);
  const auto full = [this](const std::string& path) {
    return s_.fs.FullLongPath(path).value_or(path);
  };
  if (platform::EqualIgnoringAsciiCase(full(running), full(replaced))) return;
  s_.log.Event("this program runs as " + running + ", but the copy mode replaces " + replaced +
               " in the working folder: the program started stays as it is (give its shortcut "
               "the program's own folder as the working folder)");
}

std::optional<WantedFile> NextBuild::Wanted(const VersionFile& offer, bool vouched) {
  const std::string folder = s_.fs.CurrentDirectory();
  if (vouched) {
    return WantedFile{kNextBuild, folder, offer.nextBuild->size, offer.nextBuild->digest};
  }
  const std::optional<std::int64_t> size = files_.RemoteSize(kNextBuild, kMaxNextBuildSize);
  if (!size) return std::nullopt;
  return WantedFile{kNextBuild, folder, *size, std::nullopt};
}

bool NextBuild::Says(const std::string& path, const std::string& version) {
  const std::optional<std::string> bytes = s_.fs.ReadWholeFile(path);
  return bytes && static_cast<std::int64_t>(bytes->size()) <= kMaxNextBuildSize &&
         ReadProgramVersion(*bytes) == version;
}

bool NextBuild::Vet(const std::string& path, std::string& why) {
  // Code fetched over plain FTP runs only when it passes the trust check; a build
  // that is this very program would only restart it, run after run.
  if (s_.trust.IsRunningBuild(path)) {
    why = "it is the running build itself";
  } else if (!s_.trust.AcceptsNextBuild(path)) {
    why = "its code signature does not match this build's signer";
  }
  return why.empty();
}

bool NextBuild::KeepForCopyMode(const std::string& path, const platform::Sha256Digest& digest) {
  if (s_.releaseState == nullptr) return true;
  std::optional<ReleaseState>& state = *s_.releaseState;
  // A run whose list was refused or never fetched has not loaded the state yet.
  if (!state) state = ReleaseState::Load(s_.fs, s_.minimumSerial);
  return state && KeepVerifiedNextBuild(s_.fs, *state, path, digest);
}

NextBuildOutcome NextBuild::Refused(const std::string& why, const std::string& path) {
  s_.log.Event("next build refused: " + why);
  s_.fs.DeleteFile(path);
  return {false, std::nullopt, "refused: " + why};
}

}  // namespace tolvane::update
