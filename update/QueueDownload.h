#pragma once
// The download queue: each queued file fetched, stamped with its listed date and
// time, verified and put in place.

#include <string>

#include "net/ReleaseServer.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/WindowHost.h"
#include "update/FreshnessCheck.h"
#include "update/Gauge.h"
#include "update/ReleaseCommit.h"
#include "update/QueuedFile.h"
#include "update/RunLog.h"
#include "update/SafeDownload.h"

namespace tolvane::update {

struct QueueServices {
  net::ServerSession& session;
  platform::FileSystem& fs;
  platform::WindowHost& host;
  Gauge& gauge;
  SafeDownload& download;
  const FreshnessCheck& freshness;
  const platform::Clock& clock;
  RunLog& log;
  // A release: each row is staged into its part file and noted here, not put in
  // place, and the first row that fails is named in `stoppedBy`. Null: each row
  // replaces its file on its own.
  ReleasePlan* release = nullptr;
};

// Works the rows from the front while the session is connected; a row leaves the
// queue once its work has ended. A release first checks that its files fit on
// their disks and stops at a disk that fills up. A refused folder change ends the loop with that
// row and the later ones left. `serverFolder` is the folder the session was last
// asked to enter; the result is that folder after the queue (the customer folder
// is looked for below it). Errors of unreadable fields escape with the current
// row still first.
std::string DownloadQueuedFiles(DownloadQueue& queue, std::string serverFolder,
                                const QueueServices& services);

}  // namespace tolvane::update
