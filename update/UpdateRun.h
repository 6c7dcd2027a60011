#pragma once
// The update run, from the probe to the start of the next program. Run() reads as
// its steps: connect and fetch the list, interpret it, download the queue, check
// the customer folder, hand off. The data between the steps lives here, not in
// the window.

#include <optional>
#include <string>

#include "update/DateTime.h"
#include "update/DigestCheck.h"
#include "update/FreshnessCheck.h"
#include "update/Gauge.h"
#include "update/MessagePacer.h"
#include "update/PendingLines.h"
#include "update/PlannedDeletions.h"
#include "update/ReleaseCommit.h"
#include "update/QueuedFile.h"
#include "update/ReleaseState.h"
#include "update/RunLog.h"
#include "update/RunServices.h"
#include "update/SafeDownload.h"
#include "update/Settings.h"

namespace tolvane::update {

class UpdateRun {
 public:
  UpdateRun(const RunServices& services, Gauge& gauge, RunInputs inputs);

  // Done once, at the window's first activation: the date form fixed, the product
  // folder made (InOutError when it cannot be), the settings deciphered.
  void Prepare();

  // The whole run; it returns after the hand-off. An error that no step catches
  // (an unreadable field of a list row, a folder that cannot be made) leaves it
  // with the current line or row still first.
  void Run();
  // An error left Run: the log records it before the error box shows it.
  void Failed(const std::string& error);

  // What the steps hold, for the window's close and for tests.
  const Settings& settings() const { return settings_; }
  const PendingLines& pendingLines() const { return pendingLines_; }
  const DownloadQueue& queue() const { return queue_; }
  const std::string& serverFolder() const { return serverFolder_; }
  // Why a build with release keys refused the list; empty when it did not.
  const std::string& listRefusal() const { return listRefusal_; }
  bool stopFlag() const { return stopFlag_; }
  // The list was a release (a SERIAL line, or any list of a build with release
  // keys), and what became of its commit.
  bool release() const { return release_; }
  const std::optional<CommitOutcome>& commit() const { return commit_; }
  const std::string& version() const { return inputs_.version; }
  const FreshnessCheck& freshness() const { return freshness_; }

 private:
  // The gauge follows the byte count of every later download (not the list's).
  void FollowTransfersOnGauge();
  // Saves the release state when the run added to it.
  void KeepReleaseState();
  // First of all: a commit a stopped run left is finished or undone. False when
  // it can be neither: the installation may be between two releases, and no
  // program is started on it.
  bool FinishInterruptedCommit();
  // The release's files go in together, or none of them.
  void CommitRelease(ReleasePlan& plan);
  // A release that did not commit: logs why, keeps nothing of what the run
  // learnt, and keeps the staged files for the next run.
  void NotCommitted(const ReleasePlan& plan, const std::string& why);
  void HandOff();
  // The settings' UpdateUrl is offered as the server to try first; the choice of
  // servers decides whether this build may use it.
  void ChooseWebServer();

  RunServices s_;
  Gauge& gauge_;
  const RunInputs inputs_;
  Settings settings_;
  FreshnessCheck freshness_;
  SafeDownload download_;
  MessagePacer pacer_;
  RunLog log_;

  PendingLines pendingLines_;
  DownloadQueue queue_;
  std::string serverFolder_;
  std::string listRefusal_;
  // With release keys, once the list is accepted: what the run keeps for the next,
  // and the check of current files against their digests that adds to it.
  std::optional<ReleaseState> releaseState_;
  std::optional<DigestCheck> digestCheck_;
  std::optional<PlannedDeletions> plannedDeletions_;
  std::optional<CommitOutcome> commit_;
  bool release_ = false;
  bool stopFlag_ = false;
};

}  // namespace tolvane::update
