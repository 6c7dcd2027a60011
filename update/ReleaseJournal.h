#pragma once
// The journal of a release's commit: every rename the commit makes, written whole
// before the first of them, so that a start after a run was killed in the middle
// can finish the commit or undo it. It lives in the release state folder, in a
// text file with CR LF line ends, fields separated by a tab (no Windows name holds
// one):
//
//   Tolvane release commit 1
//   state committing                       (or "done": every rename was made)
//   replace <part> <backup or -> <target>  the target's old file moves to the backup
//                                          ("-": there was none), the part takes its place
//   delete <backup> <target>               the target moves to the backup
//   leftover <backup>                      a backup of an earlier commit still to delete
//
// Like the release state it is never rewritten in place: a whole new text is
// written beside it, flushed and put in its place in one step.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace tolvane::update {

inline constexpr const char* kCommitJournal = "C:\\Ombrix\\Tessaline\\ReleaseState\\Commit.txt";
inline constexpr const char* kCommitJournalNext = "C:\\Ombrix\\Tessaline\\ReleaseState\\Commit.new";
// The release state a commit puts in place with the release's files.
inline constexpr const char* kReleaseStateStaged =
    "C:\\Ombrix\\Tessaline\\ReleaseState\\State.staged";
// A journal of more lines than this is not one of ours.
inline constexpr std::size_t kMaxJournalSteps = 200000;

// One rename pair of the commit, in the order the commit makes them.
struct CommitStep {
  enum class Kind { kReplace, kDelete };
  Kind kind = Kind::kReplace;
  std::string part;    // kReplace: the staged file; empty for kDelete
  std::string backup;  // where the target's old file goes; empty: it had none
  std::string target;

  bool operator==(const CommitStep& o) const {
    return kind == o.kind && part == o.part && backup == o.backup && target == o.target;
  }
};

struct CommitJournal {
  bool done = false;  // every rename was made; only the backups are left to delete
  std::vector<CommitStep> steps;
  std::vector<std::string> leftovers;  // backups of earlier commits not yet deleted

  std::string Text() const;
  // Nothing when the text is not exactly in the format.
  static std::optional<CommitJournal> Parse(std::string_view text);

  // Writes the journal beside kCommitJournal, flushes it and puts it in place (the
  // folder made first). False on any failure; the journal then holds what it held.
  bool Save(platform::FileSystem& fs) const;
  // The journal kept, when there is one: nothing when there is none; `unreadable`
  // set when there is a file that is not a journal.
  static std::optional<CommitJournal> Load(platform::FileSystem& fs, bool& unreadable);
  // Removes the journal (and a next one left half-written).
  static void Remove(platform::FileSystem& fs);
};

}  // namespace tolvane::update
