#pragma once
// The upgrade list's interpreter: runs its commands in order and queues every
// file whose local copy is missing or differs.

#include <string>

#include "platform/FileSystem.h"
#include "update/FreshnessCheck.h"
#include "update/Gauge.h"
#include "update/MessagePacer.h"
#include "update/PendingLines.h"
#include "update/PlannedDeletions.h"
#include "update/QueuedFile.h"
#include "update/RunLog.h"

namespace tolvane::update {

struct InterpreterOptions {
  // A build with release keys: a SHA256 line gives the digest of the next FILE
  // line only, and a FILE line without one is not queued.
  bool requireDigests = false;
  // Where each row's decision goes; none for no log.
  RunLog* log = nullptr;
  // A folder no line may reach (see ProtectedFolder); empty for none.
  std::string protectedFolder;
  // A release: DFILE lines delete nothing now, the files they match are noted here
  // for the commit (and the freshness check sees them as gone).
  PlannedDeletions* plannedDeletions = nullptr;
};

// SPATH and CPATH set the folders of later rows; MKDIR and DFILE change the disk
// at once (a release's DFILE only plans its deletions); FILE queues its file when `freshness` says
// it needs an update; any other line does nothing. A CPATH, DFILE or MKDIR operand, or a FILE row's
// local path, that names a network path or a device or reaches the protected folder is skipped
// (after a refused CPATH, FILE rows are skipped until the next CPATH). The gauge counts the lines.
// A line leaves `lines` only once its command has finished: after an error the failing line is
// still first, and `queue` keeps what was queued before it.
void InterpretList(PendingLines& lines, DownloadQueue& queue, const FreshnessCheck& freshness,
                   platform::FileSystem& fs, Gauge& gauge, MessagePacer& pacer,
                   const InterpreterOptions& options = {});

}  // namespace tolvane::update
