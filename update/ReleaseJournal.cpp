/*
 * Turns a commit journal into text and back, and keeps that text on the disk. Save writes what
 * Text builds; Load reads it and has Parse check every line. Text and Parse must change together,
 * since Parse refuses the whole journal at the first line it does not know, and Load then reports
 * it as unreadable.
 */
#include "update/ReleaseJournal.h"

#include "fsutil/FileHelpers.h"
#include "update/DurableWrite.h"
#include "update/ReleaseState.h"

namespace tolvane::update {

namespace {

constexpr std::string_view kHeader = "Tolvane release commit 1";
constexpr std::string_view kStateCommitting = "state committing";
constexpr std::string_view kStateDone = "state done";
constexpr std::string_view kNoBackup = "-";

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    // Without a further tab the count is npos, which takes the rest of the line. "a\t\tb" gives
    // "a", "" and "b"; an empty line gives one empty field, so f[0] exists for Parse.
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// A path as a journal field holds it: not empty, no tab and no line break.
bool IsPathField(std::string_view field) {
  return !field.empty() && field.find_first_of("\t\r\n") == std::string_view::npos;
}

}  // namespace

std::string CommitJournal::Text() const {
  std::string text(kHeader);
  text += "\r\n";
  text += done ? kStateDone : kStateCommitting;
  text += "\r\n";
  for (const CommitStep& step : steps) {
    if (step.kind == CommitStep::Kind::kReplace) {
      // An empty backup is written as "-" because IsPathField refuses an empty field; Parse turns
      // "-" back into an empty string.
      text += "replace\t" + step.part + "\t" +
              (step.backup.empty() ? std::string(kNoBackup) : step.backup) + "\t" + step.target;
    } else {
      text += "delete\t" + step.backup + "\t" + step.target;
    }
    text += "\r\n";
  }
  for (const std::string& backup : leftovers) text += "leftover\t" + backup + "\r\n";
  return text;
}

std::optional<CommitJournal> CommitJournal::Parse(std::string_view text) {
  CommitJournal journal;
  std::size_t at = 0;
  std::size_t lineNumber = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos) return std::nullopt;  // a torn last line
    const std::string_view line = text.substr(at, end - at);
    at = end + 2;
    // The header and state lines count too, so at most 199998 steps and leftovers are read.
    if (++lineNumber > kMaxJournalSteps) return std::nullopt;
    if (lineNumber == 1) {
      if (line != kHeader) return std::nullopt;
      continue;
    }
    if (lineNumber == 2) {
      if (line != kStateCommitting && line != kStateDone) return std::nullopt;
      journal.done = line == kStateDone;
      continue;
    }
    const std::vector<std::string_view> f = SplitFields(line);
    // The size is compared before f[1] and later fields are touched; the order of these conditions
    // keeps the indexing in range.
    if (f[0] == "replace" && f.size() == 4 && IsPathField(f[1]) && IsPathField(f[2]) &&
        IsPathField(f[3])) {
      journal.steps.push_back({CommitStep::Kind::kReplace, std::string(f[1]),
                               f[2] == kNoBackup ? std::string() : std::string(f[2]),
                               std::string(f[3])});
    } else if (f[0] == "delete" && f.size() == 3 && IsPathField(f[1]) && IsPathField(f[2])) {
      journal.steps.push_back(
          {CommitStep::Kind::kDelete, std::string(), std::string(f[1]), std::string(f[2])});
    } else if (f[0] == "leftover" && f.size() == 2 && IsPathField(f[1])) {
      journal.leftovers.emplace_back(f[1]);
    } else {
      return std::nullopt;
    }
  }
  // Refuses an empty text or a header alone. A header and state line with no steps is a valid
  // journal.
  if (lineNumber < 2) return std::nullopt;
  return journal;
}

bool CommitJournal::Save(platform::FileSystem& fs) const {
  // Whole on the disk before the first rename it describes.
  return MakeReleaseStateFolder(fs) &&
         ReplaceWithText(fs, kCommitJournalNext, kCommitJournal, Text());
}

std::optional<CommitJournal> CommitJournal::Load(platform::FileSystem& fs, bool& unreadable) {
  unreadable = false;
  // A next journal alone was being written when a run stopped: no rename had begun.
  fsutil::DeleteIfExists(fs, kCommitJournalNext);
  if (!fs.Attributes(kCommitJournal)) return std::nullopt;
  const std::optional<std::string> text = fs.ReadWholeFile(kCommitJournal);
  std::optional<CommitJournal> journal;
  if (text) journal = Parse(*text);
  // Set both when the read fails and when Parse refuses the text; a missing journal returned
  // earlier with it false.
  unreadable = !journal;
  return journal;
}

void CommitJournal::Remove(platform::FileSystem& fs) {
  // The journal goes first: a stop between the two deletes leaves only the next file, which Load
  // deletes.
  fsutil::DeleteIfExists(fs, kCommitJournal);
  fsutil::DeleteIfExists(fs, kCommitJournalNext);
}

}  // namespace tolvane::update
