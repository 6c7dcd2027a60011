#pragma once
// A release goes in whole or not at all. Its files are staged beside their targets
// first (update/SafeDownload.h); once every one is there, the commit writes its
// journal (update/ReleaseJournal.h) and then only renames: each target's old file
// aside to a backup beside it, each staged file into its place, each planned
// deletion aside too. A running program or a loaded library can be renamed though
// not overwritten, so moving the old file aside first lets a release go in while
// the main client runs. When every rename is made the backups are deleted (one
// still in use stays listed for a later run) and the journal goes.
//
// A target that stays busy (sharing violation, access denied) for about 2 s undoes
// the commit from the journal: the old release stays whole and the staged files
// stay for the next run. A start after a run was killed in the middle finishes the
// commit when every staged file is still there, and undoes it otherwise.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "update/ReleaseJournal.h"

namespace tolvane::update {

// How long a busy target is tried again before the commit is undone.
inline constexpr std::uint32_t kBusyRetryMs = 2000;
inline constexpr std::uint32_t kBusyRetrySliceMs = 100;

// A file staged for the release: its part file, checked and stamped, and the
// target it replaces.
struct StagedFile {
  std::string part;
  std::string target;
  // What the part file holds (update/PartResume.h), for the record that keeps it
  // for a later run when the release does not commit; empty: not to be kept.
  std::string identity = {};
};

// Keeps the staged files of a release that did not commit for the next run,
// which then fetches only what is still missing: each gets its record.
void KeepStaged(platform::FileSystem& fs, const std::vector<StagedFile>& staged,
                const platform::LocalDate& today);

// What a release changes when it commits, gathered while the list is interpreted
// and the queue downloaded.
struct ReleasePlan {
  std::vector<StagedFile> replacements;  // in list order; a later one for a target wins
  std::vector<std::string> deletions;    // the files DFILE lines matched when read
  // Why the release cannot commit: the first row that was not staged, with why
  // (empty while every row so far is staged).
  std::string stoppedBy;
  bool Empty() const { return replacements.empty() && deletions.empty(); }
};

struct CommitOutcome {
  enum class Result {
    kCommitted,          // the new release is in place
    kRolledBack,         // undone: the old release is in place, the staged files kept
    kStuck,              // neither could be finished: the journal stays for the next start
    kJournalUnreadable,  // a journal this program did not write whole: removed
  };
  Result result = Result::kCommitted;
  std::size_t replaced = 0;
  std::size_t deleted = 0;
  // What stopped it: the path that could not be renamed and the system's error.
  std::string path;
  std::uint32_t error = 0;
  std::string why;  // a sentence for the log when `path` names nothing
  // Recover: the journal was of a commit still under way (not only backups left).
  bool interrupted = false;
  // Backups still in use once the renames were made, left for a later start.
  std::size_t backupsInUse = 0;
};

class ReleaseCommit {
 public:
  // `serve` keeps the window served while a busy target is waited for.
  ReleaseCommit(platform::FileSystem& fs, platform::Clock& clock, std::function<void()> serve)
      : fs_(fs), clock_(clock), serve_(std::move(serve)) {}

  // Commits `plan`, and `state` (the release state staged for it) with it.
  CommitOutcome Commit(const ReleasePlan& plan, const std::optional<StagedFile>& state);

  // Done first at every start: finishes or undoes a commit a stopped run left, and
  // deletes backups an earlier commit could not. Nothing to do: kCommitted with no
  // counts. `found` tells whether a journal was there.
  CommitOutcome Recover(bool& found);

 private:
  // ReplaceFile, tried again while the system says the file is in use.
  std::uint32_t Rename(const std::string& from, const std::string& to);
  bool Exists(const std::string& path);
  // Whether a file of that name was in its folder when this commit first listed
  // the folder. One listing a folder: under Wine each lookup of a name that is not
  // there reads the whole folder, and a release's folder may hold thousands.
  bool Listed(const std::string& path);
  // Every rename of the journal not yet made; false at the first that fails.
  // `fresh`: a journal this commit has just written, whose files are as it found
  // them, so nothing is looked up again.
  bool Forward(const CommitJournal& journal, CommitOutcome& outcome, bool fresh);
  // Every rename made undone, in reverse; false when one cannot be.
  bool Back(const CommitJournal& journal, CommitOutcome& outcome);
  // The journal says "done"; backups deleted, the journal removed or kept with the
  // backups still in use.
  void Finish(CommitJournal journal, CommitOutcome& outcome);
  // A staged file that is neither there nor in place yet: the commit can then only
  // be undone. Nothing when every step can still go forward.
  std::optional<std::string> LostStagedFile(const CommitJournal& journal);
  std::string FreeBackupName(const std::string& target, std::vector<std::string>& taken);

  platform::FileSystem& fs_;
  platform::Clock& clock_;
  std::function<void()> serve_;
  std::map<std::string, std::set<std::string>> listed_;  // by folder: its files' names
};

}  // namespace tolvane::update
