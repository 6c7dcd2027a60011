/*
 * Carries one update run from unlocking the settings to starting the next program. An earlier
 * commit that was cut short is settled first, then the server is reached, the upgrade list read
 * into a queue and the queued files downloaded. For a release the files are staged and go in
 * through one journaled commit; otherwise the run only saves its release state afterwards. The
 * outcome of the commit decides whether the hand-off takes place, while a failed login still leads
 * to it. Settings must be loaded before the run starts, and the log is flushed at the stages where
 * losing its lines would hurt.
 */
#include "update/UpdateRun.h"

#include <utility>

#include "fsutil/FileHelpers.h"
#include "settings/SettingsBlock.h"
#include "update/Convert.h"
#include "update/CustomerFolder.h"
#include "update/NextBuild.h"
#include "update/HandOff.h"
#include "update/InstallationFolders.h"
#include "update/ListFetch.h"
#include "update/ListInterpreter.h"
#include "update/Places.h"
#include "update/QueueDownload.h"
#include "update/ReleaseCheck.h"

namespace tolvane::update {

UpdateRun::UpdateRun(const RunServices& services, Gauge& gauge, RunInputs inputs)
    : s_(services),
      gauge_(gauge),
      inputs_(std::move(inputs)),
      settings_(services.locale),
      freshness_(services.fs, services.locale),
      download_(services.session, services.fs, services.keys, services.clock),
      pacer_(services.host, services.clock),
      log_(services.fs, services.clock, kRunLog) {}

// Must come before Run, which reads the login and the web server settings from what is loaded
// here. The product folder is made first because the log is written there.
void UpdateRun::Prepare() {
  fsutil::MakeDirChain(s_.fs, kProductFolder);
  settings_.Load(settings::DecryptSettings(inputs_.settingsBlock, inputs_.passphrase));
}

void UpdateRun::Run() {
  // Exactly one argument replaces the FtpIP setting as the host; with none, or with two or more,
  // the setting is used. User name and password come from the settings either way.
  const Login login{inputs_.arguments.size() == 1 ? inputs_.arguments[0] : settings_.Value("FtpIP"),
                    settings_.Value("FtpUserName"), settings_.Value("FtpPassWord")};
  log_.Event("start: Tolvane " + inputs_.version + ", server " + login.host +
             (s_.keys.HasReleaseKey() ? ", signed releases only" : ", unsigned releases accepted"));
  // Nothing new may be staged or started while an earlier commit is stuck halfway, so the run ends
  // here without a hand-off.
  if (!FinishInterruptedCommit()) {
    log_.Flush();
    return;
  }
  SecureInstallationFolders(s_.fs, inputs_.minimumSerial, log_);
  ChooseWebServer();
  // Without a login this stays as constructed, with no list text, so the list block below is
  // skipped and the run goes straight to the hand-off.
  FetchedList list;
  if (ConnectToServer(login, s_.probe, s_.session, log_)) {
    ClearFinishedSelfUpdate(s_.fs, s_.trust, log_);
    list = FetchList(s_.session, s_.fs, s_.keys, inputs_.minimumSerial, log_);
  }
  // Asked only after the login and the list fetch, so a failure of the web server during either is
  // covered.
  if (s_.transports != nullptr) {
    const std::string why = s_.transports->WebFailure();
    if (!why.empty()) log_.Event("web server not reached: " + why);
  }
  serverFolder_ = list.serverFolder;
  listRefusal_ = list.refusal;
  releaseState_ = std::move(list.state);
  // The digest check is built on the member, not on the local list's state, because both it and
  // the pointer given to freshness_ are used after this step.
  if (releaseState_) {
    digestCheck_.emplace(s_.fs, s_.keys, *releaseState_, log_);
    freshness_.CheckDigestsWith(&*digestCheck_);
  }

  if (list.text) {
    const bool keyed = s_.keys.HasReleaseKey();
    // With release keys every list is a release; without them, only one that carries a serial. The
    // text is examined here because the next statement moves it away.
    release_ = keyed || SerialOperand(*list.text).has_value();
    pendingLines_ = PendingLines(std::move(*list.text));
    ReleasePlan plan;
    if (release_) {
      plannedDeletions_.emplace(s_.fs);
      freshness_.ForRelease(&*plannedDeletions_);
    }
    InterpretList(pendingLines_, queue_, freshness_, s_.fs, gauge_, pacer_,
                  InterpreterOptions{keyed, &log_, release_ ? kReleaseStateFolder : "",
                                     release_ ? &*plannedDeletions_ : nullptr});
    log_.Event(std::to_string(queue_.size()) + " files to fetch");
    log_.Flush();

    if (!queue_.empty()) {
      FollowTransfersOnGauge();
      serverFolder_ = DownloadQueuedFiles(
          queue_, serverFolder_,
          QueueServices{s_.session, s_.fs, s_.host, gauge_, download_, freshness_, s_.clock, log_,
                        release_ ? &plan : nullptr});
    }
    if (release_) {
      plan.deletions = plannedDeletions_->Paths();
      CommitRelease(plan);
      // Never a program started on a release half in place.
      if (commit_ && commit_->result == CommitOutcome::Result::kStuck) return;
    } else {
      // Outside a release there is no commit to carry the state, so it is saved on its own.
      KeepReleaseState();
    }
  }

  HandOff();
}

namespace {

constexpr const char* kKept = "the old release stays, the staged files are kept for the next run";

// A reason in words wins over the error number. With no such reason, path a.dll and error 5 not
// counted as in use, the result is "a.dll cannot be renamed (error 5)".
std::string WhatStopped(const CommitOutcome& outcome) {
  if (!outcome.why.empty()) {
    return outcome.path.empty() ? outcome.why : outcome.path + ": " + outcome.why;
  }
  return outcome.path + (platform::IsFileInUse(outcome.error) ? " is busy" : " cannot be renamed") +
         " (error " + std::to_string(outcome.error) + ")";
}

}  // namespace

// True means the run may go on: no journal was found, or the old commit was completed, rolled back
// or given up as unreadable. Only a stuck commit gives false.
bool UpdateRun::FinishInterruptedCommit() {
  ReleaseCommit commit(s_.fs, s_.clock, [this] { s_.host.ProcessMessages(); });
  bool found = false;
  const CommitOutcome outcome = commit.Recover(found);
  if (!found) return true;
  const std::string counts = std::to_string(outcome.replaced) + " files replaced, " +
                             std::to_string(outcome.deleted) + " deleted";
  switch (outcome.result) {
    case CommitOutcome::Result::kCommitted:
      if (outcome.interrupted) log_.Event("interrupted commit completed: " + counts);
      break;
    case CommitOutcome::Result::kRolledBack:
      log_.Event("interrupted commit rolled back (" + WhatStopped(outcome) + "): " + kKept);
      fsutil::DeleteIfExists(s_.fs, kReleaseStateStaged);
      break;
    case CommitOutcome::Result::kStuck:
      log_.Event("interrupted commit can be neither completed nor rolled back (" +
                 WhatStopped(outcome) + "): nothing is started until a later start finishes it");
      return false;
    case CommitOutcome::Result::kJournalUnreadable:
      log_.Event(std::string("the commit journal ") + kCommitJournal +
                 " cannot be read: removed, the installation is left as it is");
      break;
  }
  if (outcome.backupsInUse > 0) {
    log_.Event(std::to_string(outcome.backupsInUse) +
               " backups of the last commit are in use: kept for a later start to delete");
  }
  return true;
}

void UpdateRun::CommitRelease(ReleasePlan& plan) {
  // Files still queued mean the download ended early, and a release goes in whole or not at all. A
  // reason already recorded by the download is kept; otherwise 3 leftover files give "3 files not
  // fetched (the session ended)".
  if (plan.stoppedBy.empty() && !queue_.empty()) {
    plan.stoppedBy = std::to_string(queue_.size()) + " files not fetched (the session ended)";
  }
  if (!plan.stoppedBy.empty()) {
    NotCommitted(plan, "release not committed: " + plan.stoppedBy + " stopped it; " + kKept);
    return;
  }
  if (plan.Empty()) {
    // The installation is the release already: what the run checked is kept as
    // any state is, with no journal.
    KeepReleaseState();
    return;
  }
  // A changed state is staged as one more file of the commit, so that it takes effect together
  // with the files it vouches for and not before them.
  std::optional<StagedFile> state;
  if (releaseState_ && releaseState_->Changed()) {
    if (!releaseState_->StageAt(s_.fs, kReleaseStateStaged)) {
      NotCommitted(plan,
                   std::string("release not committed: the release state cannot be written (") +
                       kReleaseStateStaged + "); " + kKept);
      return;
    }
    state = StagedFile{kReleaseStateStaged, kReleaseStateFile};
  }

  log_.Event("release: " + std::to_string(plan.replacements.size()) + " files staged, " +
             std::to_string(plan.deletions.size()) + " deletions planned; committing");
  log_.Flush();
  ReleaseCommit commit(s_.fs, s_.clock, [this] { s_.host.ProcessMessages(); });
  commit_ = commit.Commit(plan, state);
  switch (commit_->result) {
    // With 5 release files and a state, the commit reports 6 replaced and the log says 5.
    case CommitOutcome::Result::kCommitted:
      // The release state went in as one more file; the log counts the release's.
      log_.Event("release committed: " + std::to_string(commit_->replaced - (state ? 1 : 0)) +
                 " files replaced, " + std::to_string(commit_->deleted) + " deleted" +
                 (state ? ", its release state kept" : ""));
      if (commit_->backupsInUse > 0) {
        log_.Event(std::to_string(commit_->backupsInUse) +
                   " old files are in use: kept aside for a later start to delete");
      }
      // Marked as kept so that a later save has no reason to write the same state again.
      if (releaseState_) releaseState_->MarkKept();
      break;
    case CommitOutcome::Result::kRolledBack:
    case CommitOutcome::Result::kJournalUnreadable:
      NotCommitted(plan, "release not committed: " + WhatStopped(*commit_) + "; " + kKept);
      break;
    case CommitOutcome::Result::kStuck:
      NotCommitted(plan, "release commit can be neither completed nor rolled back (" +
                             WhatStopped(*commit_) +
                             "): nothing is started until a later start finishes it");
      break;
  }
}

// Shared end of every release that did not go in. The pointer in freshness_ is cleared before the
// check it points to is destroyed, and the check goes before the state it was built on. With the
// state gone, a later KeepReleaseState does nothing.
void UpdateRun::NotCommitted(const ReleasePlan& plan, const std::string& why) {
  log_.Event(why);
  // Nothing of what the run learnt is kept: the next run takes the same list again
  // and checks its files again.
  freshness_.CheckDigestsWith(nullptr);
  digestCheck_.reset();
  releaseState_.reset();
  fsutil::DeleteIfExists(s_.fs, kReleaseStateStaged);
  // The staged files wait for it, so it fetches only what is still missing.
  KeepStaged(s_.fs, plan.replacements, s_.clock.Today());
}

// Needs the loaded settings and must precede the login, since it decides where the probe and
// session go. FtpAfterWeb counts as set only when its value is exactly "1".
void UpdateRun::ChooseWebServer() {
  if (s_.transports == nullptr) return;
  const std::string decided = s_.transports->OfferWebServer(
      settings_.Value("UpdateUrl"), s_.keys.HasReleaseKey(), settings_.Value("FtpAfterWeb") == "1");
  if (!decided.empty()) log_.Event(decided);
}

void UpdateRun::HandOff() {
  // Set again here because a run with an empty queue has not set it yet.
  FollowTransfersOnGauge();
  CustomerFolder folder({s_.session, s_.fs, s_.clock, s_.locale, s_.trust, s_.keys, s_.host, gauge_,
                         download_, log_, &releaseState_, inputs_.minimumSerial});
  const CustomerFolderResult customer =
      folder.Check(settings_.Value("CompanyCode"), serverFolder_, inputs_.version);
  stopFlag_ = customer.stopFlag;
  LaunchNextProgram(customer.nextBuild.accepted, stopFlag_, settings_,
                    LaunchServices{s_.fs, s_.clock, s_.shell, s_.host, log_});
  log_.Flush();
}

// Expects the error's text from the caller. The flush at the end puts the buffered events, this
// one included, on the disk.
void UpdateRun::Failed(const std::string& error) {
  log_.Event("stopped by an error: " + error);
  // A release's state is kept only by its commit.
  if (!release_) KeepReleaseState();
  log_.Flush();
}

// Does nothing without a state or when it is unchanged. A failed save is only logged and does not
// stop the run.
void UpdateRun::KeepReleaseState() {
  if (!releaseState_ || !releaseState_->Changed()) return;
  if (!releaseState_->Save(s_.fs)) {
    log_.Event(std::string("the checked files could not be kept in ") + kReleaseStateFile);
  }
}

// The callback holds this object's address, so the session may transfer only while this object
// exists.
void UpdateRun::FollowTransfersOnGauge() {
  s_.session.events.onProgress = [this](std::int64_t count) { gauge_.SetValueFromCount(count); };
}

}  // namespace tolvane::update
