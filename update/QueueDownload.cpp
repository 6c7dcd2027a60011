#include "update/QueueDownload.h"

#include <chrono>
#include <exception>
#include <optional>
#include <vector>

#include "fsutil/FileHelpers.h"
#include "platform/skin/WindowLook.h"
#include "update/Convert.h"
#include "update/FormChoice.h"
#include "update/FreeSpaceCheck.h"
#include "update/Places.h"

namespace tolvane::update {

namespace {

// Stamps a whole part file with the row's date and time and checks it against the
// row as the list interpreter would check the installed file.
bool AcceptRow(const QueueServices& s, const QueuedFile& row, const std::string& part,
               bool complete) {
  if (complete) {
    try {
      const DateTime listed = s.freshness.ListedDateTime(row.date, row.time);
      if (const auto stamp = DateTimeToDosStamp(listed)) s.fs.SetLocalDosStamp(part, *stamp);
    } catch (const std::exception&) {
      // Unstamped, the check below finds it different (or raises the same error).
    }
  }
  const bool current = !s.freshness.NeedsUpdate("", part, row.size, row.date, row.time);
  return complete && current;
}

// A patch or the compressed file, fetched and decoded (SafeDownload::FetchDecoded),
// with the installed file read as a patch's prefix. `why`: why it was not used.
bool FetchForm(const QueueServices& s, const QueuedFile& row, const FileForm& form,
               const SafeDownload::Expected& expected, const SafeDownload::Acceptance& accept,
               std::string& why) {
  // The base is read once the patch has come whole, never for a form the server
  // does not have.
  std::function<std::optional<std::string>()> readBase;
  if (form.kind == FormKind::kPatch) {
    readBase = [&s, &row, &form]() -> std::optional<std::string> {
      std::optional<std::string> old = s.fs.ReadWholeFile(row.LocalPath());
      if (!old || static_cast<std::int64_t>(old->size()) != form.patch->baseSize) {
        return std::nullopt;
      }
      return old;
    };
  }
  const SafeDownload::Expected formExpected{
      form.size, form.digest,
      ResumeKey{row.serverFolder + form.serverName, row.date + " " + row.time}};
  if (s.download.FetchDecoded(form.serverName, formExpected, row.LocalPath(), expected, readBase,
                              accept)) {
    return true;
  }
  why = s.download.LastFailure().empty() ? "it does not match its row" : s.download.LastFailure();
  return false;
}

}  // namespace

std::string DownloadQueuedFiles(DownloadQueue& queue, std::string serverFolder,
                                const QueueServices& s) {
  s.host.SetCaption(platform::skin::kCaptionUpdating);
  if (s.release != nullptr) {
    if (std::optional<std::string> short_ = ShortOfSpace(queue, s.fs)) {
      s.release->stoppedBy = "the disk: " + *short_;
      s.log.Event("release not downloaded: " + *short_);
      return serverFolder;
    }
  }

  while (s.session.Connected() && !queue.empty()) {
    const QueuedFile row = queue.front();

    if (Trim(serverFolder) != Trim(row.serverFolder)) {
      serverFolder = row.serverFolder;
      try {
        s.session.ChangeDir(serverFolder);
      } catch (const std::exception& e) {
        s.log.Event("cannot enter " + serverFolder + ": " + e.what() + "; " +
                    std::to_string(queue.size()) + " files left");
        break;
      }
    }

    s.gauge.Reset();
    const std::int32_t size = StrToInt(row.size);

    const auto started = s.clock.MonotonicNow();
    // A broken transfer of a row is kept for a later run to go on from.
    const ResumeKey resume{row.serverFolder + row.name, row.date + " " + row.time};
    SafeDownload::Expected expected{size, row.digest, resume};
    expected.stageOnly = s.release != nullptr;
    const auto accept = [&](const std::string& part, bool complete) {
      return AcceptRow(s, row, part, complete);
    };
    PatchBaseCheck bases(s.fs, s.freshness);
    std::vector<std::string> notes;
    const std::vector<FileForm> forms = FormsToTry(row, bases, notes);
    for (const std::string& note : notes) s.log.Event(row.serverFolder + row.name + ": " + note);
    bool installed = false;
    std::string used;
    for (const FileForm& form : forms) {
      used = FormLabel(form);
      s.gauge.SetMaxValue(static_cast<int>(form.kind == FormKind::kWhole ? size : form.size));
      s.gauge.SetValue(0);
      std::string why;
      installed = form.kind == FormKind::kWhole
                      ? s.download.Fetch(row.name, row.LocalPath(), expected, accept)
                      : FetchForm(s, row, form, expected, accept, why);
      if (installed || form.kind == FormKind::kWhole) break;
      // The next form is tried in the same run; the whole file is always there.
      s.log.Event("download " + serverFolder + row.name + ": " + used + " not used (" + why + ")");
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(s.clock.MonotonicNow() - started);
    const std::string part = PartFileOf(row.LocalPath());
    std::string outcome = s.release == nullptr          ? "installed"
                          : s.download.LastTookStaged() ? "staged by an earlier run, taken again"
                                                        : "staged";
    if (installed && row.digest && s.freshness.digests() != nullptr) {
      // A staged file is the part file, stamped; the commit renames it, stamp and all.
      s.freshness.digests()->RecordInstalled(row.LocalPath(), *row.digest,
                                             s.release != nullptr ? part : row.LocalPath());
    }
    const std::string& why = s.download.LastFailure();
    const std::string failure = why.empty() ? "it does not match its row" : why;
    if (installed && s.release != nullptr) {
      s.release->replacements.push_back({part, row.LocalPath(), s.download.LastIdentity()});
    } else if (!installed && s.release != nullptr) {
      outcome = "not staged (" + failure + ")";
      if (s.release->stoppedBy.empty()) {
        s.release->stoppedBy = serverFolder + row.name + " (" + failure + ")";
      }
    } else if (!installed) {
      // A fresh installation has no file to keep: it stays missing until a run
      // fetches it whole.
      outcome = fsutil::FileExists(s.fs, row.LocalPath())
                    ? "kept the installed file (" + failure + ")"
                    : "not installed, the file is still missing (" + failure + ")";
    }
    const std::int64_t resumedFrom = s.download.LastResumedFrom();
    s.log.Event("download " + serverFolder + row.name + " to " + row.LocalPath() + ": " +
                std::to_string(s.download.LastBytes()) + " bytes" +
                (resumedFrom > 0 ? " after the " + std::to_string(resumedFrom) + " kept" : "") +
                " in " + std::to_string(ms.count()) + " ms, " + used + ", " + outcome);
    queue.pop_front();
    // A full disk would fail every later row the same way.
    if (s.release != nullptr && s.download.LastDiskFull()) break;
  }

  s.gauge.Reset();
  return serverFolder;
}

}  // namespace tolvane::update
