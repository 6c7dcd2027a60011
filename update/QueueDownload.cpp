#include "update/QueueDownload.h"

#include <exception>

#include "update/Convert.h"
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
  const bool current = !s.freshness.NeedsUpdate(row.clientFolder, row.name + kPartSuffix, row.size,
                                                row.date, row.time);
  return complete && current;
}

}  // namespace

std::string DownloadQueuedFiles(DownloadQueue& queue, std::string serverFolder,
                                const QueueServices& s) {
  s.host.SetCaption("Update...");

  while (s.session.Connected() && !queue.empty()) {
    const QueuedFile row = queue.front();

    if (Trim(serverFolder) != Trim(row.serverFolder)) {
      serverFolder = row.serverFolder;
      try {
        s.session.ChangeDir(serverFolder);
      } catch (const std::exception&) {
        break;
      }
    }

    s.gauge.Reset();
    const std::int32_t size = StrToInt(row.size);
    s.gauge.SetMaxValue(size);
    s.gauge.SetValue(0);

    s.download.Fetch(
        row.name, row.LocalPath(), {size, row.digest},
        [&](const std::string& part, bool complete) { return AcceptRow(s, row, part, complete); });
    queue.pop_front();
  }

  s.gauge.Reset();
  return serverFolder;
}

}  // namespace tolvane::update
