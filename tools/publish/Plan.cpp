/*
 * Predicts what a client would do with an upgrade list by running the client's own interpreter on
 * a scratch installation. PlanRun compares the installation's entries before and after the run,
 * then goes through the queued rows to find why each is fetched and in which form. For a release,
 * deletions come from the planned set instead of the comparison, and the space needed per volume
 * is added. An error of the interpreter does not end the planning: it is kept as the stopping
 * point beside what was found so far. FormatPlan turns the finished Plan into text, and
 * FoldersOfList separately gathers the folders a list touches.
 */
#include "tools/publish/Plan.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <set>

#include "fsutil/FileHelpers.h"
#include "tools/publish/CustomerPlaces.h"
#include "tools/publish/FixedLocale.h"
#include "tools/publish/QuietHost.h"
#include "tools/publish/SystemCrypto.h"
#include "update/Convert.h"
#include "update/DigestCheck.h"
#include "update/FormChoice.h"
#include "update/FreeSpaceCheck.h"
#include "update/FreshnessCheck.h"
#include "update/ListInterpreter.h"
#include "update/PendingLines.h"
#include "update/PlannedDeletions.h"
#include "update/RunLog.h"
#include "update/ReleaseCheck.h"
#include "update/Places.h"
#include "update/UpgradeList.h"

namespace tolvane::publish {

namespace {

// Why a row is fetched, told with the fields the freshness check compares.
std::string FetchReason(platform::FileSystem& fs, const update::FreshnessCheck& freshness,
                        const update::QueuedFile& row) {
  // The checks run from missing file to stamp to size, and the first that applies gives the
  // reason.
  const auto stamp = fs.LocalDosStamp(row.LocalPath());
  if (!stamp) return "missing";
  const update::DateTime local = update::StampDateTime(*stamp);
  try {
    if (freshness.ListedDateTime(row.date, row.time) != local) {
      const update::TimeParts t = update::DecodeTime(local);
      char text[64];
      // The closing bracket in this format ends the one opened by "(listed" in the returned text.
      std::snprintf(text, sizeof text, "installed %s %02d:%02d:%02d)",
                    update::DateToStr(local).c_str(), t.hour, t.minute, t.second);
      return "stamp differs (listed " + update::Trim(row.date) + " " + update::Trim(row.time) +
             ", " + text;
    }
    // Reached when the file exists with the listed stamp, so size is reported as the remaining
    // difference.
    return "size differs (installed " +
           std::to_string(fs.LengthOpenedForReadWrite(row.LocalPath())) + " bytes)";
  } catch (const std::exception& e) {
    // An unreadable listed date or a file that cannot be opened lands here, and the error text
    // itself becomes the reason.
    return e.what();
  }
}

std::vector<std::string> Difference(const std::vector<std::string>& a,
                                    const std::vector<std::string>& b, bool folders) {
  std::vector<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  out.erase(
      std::remove_if(out.begin(), out.end(),
                     [folders](const std::string& p) { return (p.back() == '\\') != folders; }),
      out.end());
  return out;
}

// A list with SHA256 lines is written for builds with release keys, where every
// list is a release.
bool IsKeyedList(const std::string& listText) {
  for (update::PendingLines lines(listText); !lines.Empty(); lines.PopFront()) {
    if (update::SplitCommand(std::string(lines.Front())).keyword == update::Keyword::kSha256) {
      return true;
    }
  }
  return false;
}

// Which form each fetch comes in, by the client's own choice. A list with SHA256
// lines is for builds that know a patch's base by its digest: the installation's
// digests stand in for the records such a client keeps of the files it checked.
class FormsOfFetches {
 public:
  FormsOfFetches(ScratchInstallation& installation, const platform::Locale& locale,
                 const platform::Clock& clock, bool keyed)
      : installation_(installation),
        keys_(SystemSignature({})),
        log_(installation.fs(), clock, std::string(update::kProductFolder) + "plan.log"),
        digests_(installation.fs(), *keys_, state_, log_),
        freshness_(installation.fs(), locale),
        keyed_(keyed) {
    // Without SHA256 lines the digest check stays unattached, and freshness works without it.
    if (keyed_) freshness_.CheckDigestsWith(&digests_);
  }

  // Fills in the form, its size, the patch base and the notes of `fetch`. The installed file is
  // recorded as checked before the forms are chosen, since the choice looks for a patch's base
  // through that record.
  void Choose(const update::QueuedFile& row, PlannedFetch& fetch) {
    platform::FileSystem& fs = installation_.fs();
    const std::string installed = row.LocalPath();
    if (keyed_ && !row.patches.empty()) {
      const auto digest = installation_.InstalledDigest(installed);
      const auto stamp = fs.LocalDosStamp(installed);
      // A file that is missing or has no known digest gets no record.
      if (digest && stamp) {
        try {
          state_.RecordChecked(installed,
                               {fs.LengthOpenedForReadWrite(installed), *stamp, *digest});
        } catch (const std::exception&) {
          // Not readable: no base, as for the client.
        }
      }
    }
    update::PatchBaseCheck bases(fs, freshness_);
    const std::vector<update::FileForm> forms = update::FormsToTry(row, bases, fetch.notes);
    // Only the form tried first is reported; the later ones are what the client would fall back
    // to.
    const update::FileForm& first = forms.front();
    fetch.form = update::FormLabel(first);
    fetch.formBytes = first.size;
    if (first.patch) {
      // The first 16 of the 64 hexadecimal digits are enough for a reader to recognise the base.
      fetch.patchBase = update::Sha256Hex(first.patch->baseDigest).substr(0, 16) + ", " +
                        std::to_string(first.patch->baseSize) + " bytes, " + first.patch->baseDate +
                        " " + first.patch->baseTime;
    }
  }

 private:
  // Members are built in this order: digests_ takes *keys_, state_ and log_, so those three must
  // stay declared above it.
  ScratchInstallation& installation_;
  std::unique_ptr<platform::ReleaseSignature> keys_;
  update::ReleaseState state_;
  update::RunLog log_;
  update::DigestCheck digests_;
  update::FreshnessCheck freshness_;
  bool keyed_;
};

}  // namespace

// The product folder is always included. The set removes duplicates and sorts, and the folders
// come back with a final backslash, parents before their children.
std::vector<std::string> FoldersOfList(const std::string& listText) {
  std::set<std::string> folders = {update::kProductFolder};
  update::PendingLines lines(listText);
  for (; !lines.Empty(); lines.PopFront()) {
    const update::ListCommand command = update::SplitCommand(std::string(lines.Front()));
    std::string path;
    switch (command.keyword) {
      case update::Keyword::kCpath:
        path = update::WithTrailingSeparator(command.operand, '\\');
        break;
      case update::Keyword::kDfile:
      case update::Keyword::kMkdir:
        // Takes the part up to the last backslash: C:\A\B gives C:\A\, so a folder that MKDIR is
        // to make is not itself listed. Without a backslash, npos + 1 wraps to 0 and the path is
        // empty, which adds nothing.
        path = command.operand.substr(0, command.operand.find_last_of('\\') + 1);
        break;
      case update::Keyword::kSpath:
      case update::Keyword::kFile:  // in the CPATH folder
      case update::Keyword::kSha256:
      case update::Keyword::kZstd:
      case update::Keyword::kPatch:
      case update::Keyword::kSerial:
      case update::Keyword::kNone:
        break;
    }
    for (std::size_t i = 3; i < path.size(); ++i) {
      if (path[i] == '\\') folders.insert(path.substr(0, i + 1));
    }
  }
  return {folders.begin(), folders.end()};
}

Plan PlanRun(const std::string& listText, ScratchInstallation& installation,
             const platform::TimeWords& words, const std::string& companyCode) {
  Plan plan;
  platform::FileSystem& fs = installation.fs();
  // Must be taken before the interpreter runs, because the run changes the scratch installation.
  const std::vector<std::string> before = installation.Entries();

  QuietWindowHost host;
  SteadyClock clock;
  const FixedLocale locale(words);
  update::FreshnessCheck freshness(fs, locale);
  update::Gauge gauge(host);
  update::MessagePacer pacer(host, clock);
  // Either mark is enough: a SERIAL line or any SHA256 line.
  plan.release = update::SerialOperand(listText).has_value() || IsKeyedList(listText);
  update::PlannedDeletions deletions(fs);
  update::InterpreterOptions options;
  if (plan.release) {
    // Freshness check and interpreter share one set of deletions, so both work from the same
    // planned state.
    freshness.ForRelease(&deletions);
    options.plannedDeletions = &deletions;
    options.protectedFolder = update::kReleaseStateFolder;
  }
  update::PendingLines lines(listText);
  // Kept now because the interpreter consumes the lines as it goes.
  const std::size_t total = lines.Size();
  update::DownloadQueue queue;
  try {
    update::InterpretList(lines, queue, freshness, fs, gauge, pacer, options);
  } catch (const std::exception& e) {
    plan.stoppedAt = "line " + std::to_string(total - lines.Size() + 1) + " (" +
                     std::string(lines.Front()) + "): " + e.what();
  }

  const std::vector<std::string> after = installation.Entries();
  plan.foldersMade = Difference(after, before, true);
  plan.filesDeleted = Difference(before, after, false);
  if (plan.release) {
    // Replaces the comparison's result, since a release's deletions wait for the commit.
    plan.filesDeleted = deletions.Paths();
    plan.bytesByVolume = update::BytesNeededByVolume(queue, fs);
  }

  // The download queue's folder changes, every one of them succeeding.
  std::string serverFolder = update::kServerProductFolder;
  // Has its own freshness check, which may use digests; the reasons below come from the one above.
  FormsOfFetches forms(installation, locale, clock, IsKeyedList(listText));
  for (const update::QueuedFile& row : queue) {
    PlannedFetch fetch;
    fetch.serverPath = row.serverFolder + row.name;
    fetch.localPath = row.LocalPath();
    fetch.size = row.size;
    fetch.reason = FetchReason(fs, freshness, row);
    // Looked up after the run, so folders made by MKDIR lines count as present.
    fetch.folderMissing =
        !row.clientFolder.empty() && !fsutil::DirectoryExists(fs, row.clientFolder);
    forms.Choose(row, fetch);
    plan.fetches.push_back(fetch);
    // Ends as the folder of the last change, from which the customer folder is derived. With an
    // empty queue it stays the product folder.
    if (update::Trim(serverFolder) != update::Trim(row.serverFolder))
      serverFolder = row.serverFolder;
  }
  plan.serverFolder = serverFolder;
  plan.customerFolder =
      update::CustomerFolderOf(serverFolder, companyCode.empty() ? "<code>" : companyCode);
  return plan;
}

std::string FormatPlan(const Plan& plan) {
  std::string text;
  if (!plan.stoppedAt.empty()) {
    text += "The client stops with an error box at " + plan.stoppedAt +
            "\n(nothing is fetched and the main client is not started)\n";
  }
  if (plan.release) {
    text +=
        "A release: every fetch is staged beside its file first; once all are staged\n"
        "one commit replaces the files and deletes those below, or none of it happens\n";
  }
  text += "Folders made: " + std::to_string(plan.foldersMade.size()) + "\n";
  for (const std::string& f : plan.foldersMade) text += "  " + f + "\n";
  text += "Files deleted: " + std::to_string(plan.filesDeleted.size()) + "\n";
  for (const std::string& f : plan.filesDeleted) text += "  " + f + "\n";
  text += "Files fetched: " + std::to_string(plan.fetches.size()) + "\n";
  std::int64_t fetched = 0, whole = 0;
  for (const PlannedFetch& f : plan.fetches) {
    text += "  " + f.serverPath + " -> " + f.localPath + " (" + f.size + " bytes; " + f.reason +
            ")" + (f.folderMissing ? " FAILS: the folder does not exist" : "") + "\n";
    // A negative formBytes means the size is not known, and it is then left out.
    text += "      as " + f.form +
            (f.formBytes >= 0 ? " (" + std::to_string(f.formBytes) + " bytes)" : "") +
            (f.patchBase.empty() ? "" : ", from the installed version " + f.patchBase) + "\n";
    for (const std::string& note : f.notes) text += "      " + note + "\n";
    // A size that cannot be read counts as 0 in both totals.
    const std::int64_t size = update::ParseFormSize(update::Trim(f.size)).value_or(0);
    // A 1000-byte file fetched as a 200-byte patch plus a 500-byte file of unknown form size give
    // 700 fetched against 1500 whole.
    fetched += f.formBytes >= 0 ? f.formBytes : size;
    whole += size;
  }
  if (!plan.fetches.empty()) {
    text += "Bytes fetched when every first form works: " + std::to_string(fetched) + " (" +
            std::to_string(whole) + " as whole files)\n";
  }
  if (plan.release) {
    text += "Commit: " + std::to_string(plan.fetches.size()) + " files replaced, " +
            std::to_string(plan.filesDeleted.size()) + " deleted\n";
    for (const auto& [volume, bytes] : plan.bytesByVolume) {
      text += "  needs " + std::to_string(bytes) + " bytes free on " + volume + "\n";
    }
  }
  // Left out after a stop, because the client then never gets as far as the customer folder.
  if (plan.stoppedAt.empty()) {
    text += "Customer folder, once every fetch succeeded: " + plan.customerFolder + "\n";
  }
  return text;
}

}  // namespace tolvane::publish
