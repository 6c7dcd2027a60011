/*
 * Puts a release's staged files in place and carries out its deletions as one change, made of
 * renames that can be finished or undone later. Commit turns the plan into a journal of steps,
 * saves it before the first rename and has Forward carry the steps out. Finish then marks the
 * journal done and deletes the backups, while a failed step makes Back undo the earlier ones.
 * Recover works from a saved journal alone: which part, target and backup files exist tells it how
 * far a stopped run came. Both entry points first clear listed_, the folder listings that planning
 * relies on.
 */
#include "update/ReleaseCommit.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "fsutil/FileHelpers.h"
#include "platform/AsciiCase.h"
#include "update/PartResume.h"
#include "update/Places.h"

namespace tolvane::update {

namespace {

// The key paths and names are compared by, so that "C:\App\a.dll" and "c:\app\A.DLL" are one
// target. Only ASCII letters are folded; other characters must match exactly.
std::string CaseKey(const std::string& path) { return platform::AsciiUpper(path); }

}  // namespace

void KeepStaged(platform::FileSystem& fs, const std::vector<StagedFile>& staged,
                const platform::LocalDate& today) {
  for (const StagedFile& file : staged) {
    // A staged file without an identity, or whose part file is no longer there, is passed over.
    if (!file.identity.empty() && fsutil::FileExists(fs, file.part)) {
      KeepPart(fs, file.part, file.identity, today);
    }
  }
}

// Asks the file system at each call. Forward and Back need that, because their own renames change
// the answer and Listed would not notice.
bool ReleaseCommit::Exists(const std::string& path) { return fsutil::FileExists(fs_, path); }

// Searches a folder once and answers later questions about it from memory, so planning many files
// in one folder costs one search. The names stay as they were at that search until listed_ is
// cleared. A directory with the wanted name counts as not listed.
bool ReleaseCommit::Listed(const std::string& path) {
  const std::string folder = FolderOf(path);
  auto it = listed_.find(CaseKey(folder));
  if (it == listed_.end()) {
    std::set<std::string> names;
    fs_.FindEach(folder + "*", [&names](const platform::FindEntry& e) {
      if ((e.attributes & platform::kAttrDirectory) == 0) names.insert(CaseKey(e.name));
      return true;
    });
    it = listed_.emplace(CaseKey(folder), std::move(names)).first;
  }
  return it->second.count(CaseKey(path.substr(folder.size()))) != 0;
}

// Returns 0 on success and the error code otherwise. Only a file-in-use code is tried again; any
// other is returned at once.
std::uint32_t ReleaseCommit::Rename(const std::string& from, const std::string& to) {
  const auto started = clock_.MonotonicNow();
  // Bounded by the clock and by the count of tries, whichever ends first.
  for (std::uint32_t tries = 1;; ++tries) {
    const std::uint32_t code = fs_.ReplaceFile(from, to);
    if (code == 0 || !platform::IsFileInUse(code)) return code;
    // The quotient is the number of waits allowed: if it were 20, the 21st failed try would give
    // up.
    if (tries > kBusyRetryMs / kBusyRetrySliceMs ||
        clock_.MonotonicNow() - started >= std::chrono::milliseconds(kBusyRetryMs)) {
      return code;
    }
    if (serve_) serve_();
    clock_.Sleep(kBusyRetrySliceMs);
  }
}

std::string ReleaseCommit::FreeBackupName(const std::string& target,
                                          std::vector<std::string>& taken) {
  // Beside the target, as short as its part file: "~tv", eight hex digits, ".b" and
  // two digits, so that a backup still in use from an earlier commit never blocks
  // the next one.
  const std::string part = PartFileOf(target);
  // "~tv0012abcd.tmp" leads to "~tv0012abcd.b00", then ".b01" and so on up to ".b99". A part name
  // without the ".tmp" ending has its last character replaced by a digit instead, which leaves ten
  // candidates.
  const bool shortName = part.size() < 4 || part.compare(part.size() - 4, 4, ".tmp") != 0;
  const std::string stem =
      shortName ? part.substr(0, part.size() - 1) : part.substr(0, part.size() - 4);
  for (int n = 0; n < 100; ++n) {
    std::string name;
    if (shortName) {
      name = stem + static_cast<char>('0' + n % 10);
      if (n >= 10) break;
    } else {
      name = stem + ".b" + static_cast<char>('0' + n / 10) + static_cast<char>('0' + n % 10);
    }
    const std::string key = CaseKey(name);
    if (key == CaseKey(target) || key == CaseKey(part)) continue;
    if (std::find(taken.begin(), taken.end(), key) != taken.end()) continue;
    if (Listed(name)) continue;
    // Reserved at once: the backup does not exist yet, so Listed could not keep a later target
    // from being given the same name.
    taken.push_back(key);
    return name;
  }
  return std::string();
}

// Finds a replacement that can no longer go forward. With its part file gone, a step counts as
// made only if the target exists and so does the backup it called for; a target without that
// backup is taken for the old file.
std::optional<std::string> ReleaseCommit::LostStagedFile(const CommitJournal& journal) {
  for (const CommitStep& step : journal.steps) {
    if (step.kind != CommitStep::Kind::kReplace) continue;
    const bool inPlace = Exists(step.target) && (step.backup.empty() || Exists(step.backup));
    if (!Exists(step.part) && !inPlace) return step.part;
  }
  return std::nullopt;
}

// With `fresh`, as Commit calls it, the planned renames are made without looking first. Recover
// passes false, and existence checks then skip what the stopped run already did. The first failure
// ends the walk and leaves the earlier steps for Back to undo.
bool ReleaseCommit::Forward(const CommitJournal& journal, CommitOutcome& outcome, bool fresh) {
  const auto fail = [&outcome](const std::string& path, std::uint32_t code) {
    outcome.path = path;
    outcome.error = code;
    return false;
  };
  for (const CommitStep& step : journal.steps) {
    if (step.kind == CommitStep::Kind::kDelete) {
      if (fresh || Exists(step.target)) {
        if (const std::uint32_t code = Rename(step.target, step.backup)) {
          return fail(step.target, code);
        }
      }
      ++outcome.deleted;
      continue;
    }
    if (!fresh && !Exists(step.part)) {  // made before the run stopped
      ++outcome.replaced;
      continue;
    }
    // A run stopped between the two renames leaves a backup and a part file but no target; the
    // first rename is then skipped and only the second is made.
    if (!step.backup.empty() && (fresh || (Exists(step.target) && !Exists(step.backup)))) {
      if (const std::uint32_t code = Rename(step.target, step.backup)) {
        return fail(step.target, code);
      }
    }
    if (const std::uint32_t code = Rename(step.part, step.target)) return fail(step.target, code);
    ++outcome.replaced;
  }
  return true;
}

// Walks the steps from last to first, returning each target to its old file. A step that cannot be
// restored does not stop the others, but the result is then kStuck and the journal stays on disk
// for a later Recover.
bool ReleaseCommit::Back(const CommitJournal& journal, CommitOutcome& outcome) {
  bool whole = true;
  for (auto it = journal.steps.rbegin(); it != journal.steps.rend(); ++it) {
    const CommitStep& step = *it;
    // A target whose old file never moved aside was never replaced: it stays.
    const bool movedAside = step.backup.empty() || Exists(step.backup);
    if (step.kind == CommitStep::Kind::kReplace && movedAside && !Exists(step.part) &&
        Exists(step.target)) {
      // The new file goes back to being staged, for the next run to commit.
      if (Rename(step.target, step.part) != 0) {
        whole = false;
        // The new file still holds the target's name, so the old one has to stay in its backup.
        continue;
      }
    }
    if (!step.backup.empty() && Exists(step.backup) && Rename(step.backup, step.target) != 0) {
      whole = false;
    }
  }
  if (!whole) {
    outcome.result = CommitOutcome::Result::kStuck;
    return false;
  }
  // The backups of earlier commits are still to be deleted.
  CommitJournal rest;
  rest.done = true;
  rest.leftovers = journal.leftovers;
  // Either way the unfinished journal is replaced or removed; left as it was, it would make the
  // next Recover carry the undone steps forward again.
  if (rest.leftovers.empty() || !rest.Save(fs_)) CommitJournal::Remove(fs_);
  outcome.result = CommitOutcome::Result::kRolledBack;
  return true;
}

void ReleaseCommit::Finish(CommitJournal journal, CommitOutcome& outcome) {
  outcome.result = CommitOutcome::Result::kCommitted;
  if (!journal.done) {
    journal.done = true;
    // Unmarked, a start that found the backups half deleted could neither finish
    // nor undo: they stay, and the next start finishes from the journal as it is.
    if (!journal.Save(fs_)) return;
  }
  std::vector<std::string> backups = journal.leftovers;
  for (const CommitStep& step : journal.steps) {
    if (!step.backup.empty()) backups.push_back(step.backup);
    if (!step.part.empty()) {
      if (const std::string record = PartRecordOf(step.part); !record.empty() && Listed(record)) {
        fs_.DeleteFile(record);
      }
    }
  }
  CommitJournal rest;
  rest.done = true;
  for (const std::string& backup : backups) {
    // A failed deletion counts only if the file is still there, so a backup that is already gone
    // is not carried along.
    if (!fs_.DeleteFile(backup) && Exists(backup)) rest.leftovers.push_back(backup);
  }
  outcome.backupsInUse = rest.leftovers.size();
  if (rest.leftovers.empty()) {
    CommitJournal::Remove(fs_);
  } else {
    rest.Save(fs_);  // unsaved, the journal still lists them
  }
}

CommitOutcome ReleaseCommit::Commit(const ReleasePlan& plan,
                                    const std::optional<StagedFile>& state) {
  CommitOutcome outcome;
  listed_.clear();
  bool unreadable = false;
  CommitJournal journal;
  if (std::optional<CommitJournal> earlier = CommitJournal::Load(fs_, unreadable)) {
    // The new journal takes the earlier one's place, so backups still waiting for deletion are
    // carried over; otherwise nothing would name them any more.
    journal.leftovers = earlier->leftovers;
  }

  // One step a target: a deletion that a replacement follows is that replacement.
  std::map<std::string, StagedFile> replacements;
  for (const StagedFile& staged : plan.replacements) replacements[CaseKey(staged.target)] = staged;
  std::vector<std::string> taken;
  for (const std::string& leftover : journal.leftovers) taken.push_back(CaseKey(leftover));
  const auto backupOf = [&](const std::string& target, std::string& backup) {
    // True with an empty backup name means there is no old file to move aside, and the later steps
    // read the empty name that way. False means that no name was free.
    if (!Listed(target)) return true;
    backup = FreeBackupName(target, taken);
    return !backup.empty();
  };
  std::vector<std::string> seen;
  for (const std::string& target : plan.deletions) {
    const std::string key = CaseKey(target);
    if (replacements.count(key) || std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    CommitStep step{CommitStep::Kind::kDelete, "", "", target};
    if (!Listed(target)) continue;
    if (!backupOf(target, step.backup)) {
      // Nothing has been saved or renamed at this point, so kRolledBack holds without a call to
      // Back.
      outcome.result = CommitOutcome::Result::kRolledBack;
      outcome.path = target;
      outcome.why = "no free backup name beside it";
      return outcome;
    }
    journal.steps.push_back(step);
  }
  std::vector<StagedFile> ordered;
  for (const StagedFile& staged : plan.replacements) {
    const std::string key = CaseKey(staged.target);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
      continue;  // one step for the target, at its first row, with its last row's file
    }
    seen.push_back(key);
    // For rows A, B, A the steps are A, B, and A's step takes the part file of the third row.
    ordered.push_back(replacements[key]);
  }
  if (state) ordered.push_back(*state);  // the release state goes in with the last file
  for (const StagedFile& staged : ordered) {
    if (!Listed(staged.part)) {
      outcome.result = CommitOutcome::Result::kRolledBack;
      outcome.path = staged.part;
      outcome.why = "the staged file is gone";
      return outcome;
    }
    CommitStep step{CommitStep::Kind::kReplace, staged.part, "", staged.target};
    if (!backupOf(staged.target, step.backup)) {
      outcome.result = CommitOutcome::Result::kRolledBack;
      outcome.path = staged.target;
      outcome.why = "no free backup name beside it";
      return outcome;
    }
    journal.steps.push_back(step);
  }

  // Recover can only continue or undo what a saved journal names, so without one the commit ends
  // before the first rename.
  if (!journal.Save(fs_)) {
    outcome.result = CommitOutcome::Result::kRolledBack;
    outcome.why = std::string("the journal cannot be written (") + kCommitJournal + ")";
    return outcome;
  }
  if (!Forward(journal, outcome, true)) {
    // The copy keeps the path and error of the failed step. The counts return to zero because Back
    // takes those steps back, and Back sets the result.
    CommitOutcome undone = outcome;
    undone.replaced = undone.deleted = 0;
    Back(journal, undone);
    return undone;
  }
  Finish(std::move(journal), outcome);
  return outcome;
}

CommitOutcome ReleaseCommit::Recover(bool& found) {
  CommitOutcome outcome;
  listed_.clear();
  bool unreadable = false;
  std::optional<CommitJournal> journal = CommitJournal::Load(fs_, unreadable);
  found = journal.has_value() || unreadable;
  if (unreadable) {
    // Not a journal this program wrote whole: nothing in it can be acted on.
    CommitJournal::Remove(fs_);
    outcome.result = CommitOutcome::Result::kJournalUnreadable;
    return outcome;
  }
  if (!journal) return outcome;
  outcome.interrupted = !journal->done;
  // A journal marked done has all its renames behind it; only backups remain to be deleted.
  if (journal->done) {
    Finish(std::move(*journal), outcome);
    return outcome;
  }
  // Checked for all steps before Forward moves anything, because Forward takes a missing part file
  // for a step already made.
  if (const std::optional<std::string> lost = LostStagedFile(*journal)) {
    outcome.path = *lost;
    outcome.why = "the staged file is gone";
  } else if (Forward(*journal, outcome, false)) {
    Finish(std::move(*journal), outcome);
    return outcome;
  }
  // Reached when a staged file is lost or when Forward failed; `undone` still carries the path
  // that explains which.
  CommitOutcome undone = outcome;
  undone.replaced = undone.deleted = 0;
  Back(*journal, undone);
  return undone;
}

}  // namespace tolvane::update
