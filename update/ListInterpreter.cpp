#include "update/ListInterpreter.h"

#include <new>
#include <utility>

#include "fsutil/FileHelpers.h"
#include "update/ReleaseCheck.h"
#include "update/UpgradeList.h"

namespace tolvane::update {

void InterpretList(PendingLines& lines, DownloadQueue& queue, const FreshnessCheck& freshness,
                   platform::FileSystem& fs, Gauge& gauge, MessagePacer& pacer,
                   bool requireDigests) {
  gauge.SetValue(0);
  gauge.SetMaxValue(static_cast<int>(lines.Size()));
  std::string serverFolder;
  std::string clientFolder;
  std::optional<platform::Sha256Digest> digest;  // for the next FILE line only
  while (!lines.Empty()) {
    gauge.SetValue(gauge.Value() + 1);
    pacer.Step();
    const ListCommand command = SplitCommand(std::string(lines.Front()));
    if (command.keyword == "SPATH") {
      serverFolder = WithTrailingSeparator(command.operand, '/');
    } else if (command.keyword == "CPATH") {
      clientFolder = WithTrailingSeparator(command.operand, '\\');
    } else if (requireDigests && command.keyword == "SHA256") {
      digest = ParseSha256Hex(command.operand);
    } else if (command.keyword == "FILE") {
      const std::optional<platform::Sha256Digest> fileDigest = std::exchange(digest, std::nullopt);
      FileFields f = SplitFileFields(command.operand);
      if ((!requireDigests || fileDigest) &&
          freshness.NeedsUpdate(clientFolder, f.name, f.size, f.date, f.time)) {
        try {
          queue.push_back(QueuedFile{std::move(f.name), std::move(f.size), std::move(f.date),
                                     std::move(f.time), serverFolder, clientFolder, fileDigest});
        } catch (const std::bad_alloc&) {
          // A row that cannot be added is left out; the list goes on.
        }
      }
    } else if (command.keyword == "DFILE") {
      fsutil::DeleteFilesByMask(fs, command.operand);
    } else if (command.keyword == "MKDIR") {
      fsutil::MakeDirChain(fs, command.operand);
    }
    lines.PopFront();
  }
}

}  // namespace tolvane::update
