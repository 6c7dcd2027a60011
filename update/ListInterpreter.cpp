#include "update/ListInterpreter.h"

#include <new>
#include <utility>

#include "fsutil/FileHelpers.h"
#include "update/LocalPathCheck.h"
#include "update/ReleaseCheck.h"
#include "update/UpgradeList.h"

namespace tolvane::update {

void InterpretList(PendingLines& lines, DownloadQueue& queue, const FreshnessCheck& freshness,
                   platform::FileSystem& fs, Gauge& gauge, MessagePacer& pacer,
                   const InterpreterOptions& options) {
  const auto note = [&options](const std::string& text) {
    if (options.log != nullptr) options.log->Event(text);
  };
  // Refuses a local operand that names a network path or a device.
  const auto refused = [&note](const std::string& keyword, const std::string& path) {
    const std::optional<std::string> why = RefusedLocalPath(path);
    if (why) note(keyword + " " + path + " skipped: " + *why);
    return why.has_value();
  };

  gauge.SetValue(0);
  gauge.SetMaxValue(static_cast<int>(lines.Size()));
  std::string serverFolder;
  std::string clientFolder;
  bool clientFolderRefused = false;
  std::optional<platform::Sha256Digest> digest;  // for the next FILE line only
  while (!lines.Empty()) {
    gauge.SetValue(gauge.Value() + 1);
    pacer.Step();
    const ListCommand command = SplitCommand(std::string(lines.Front()));
    if (command.keyword == "SPATH") {
      serverFolder = WithTrailingSeparator(command.operand, '/');
    } else if (command.keyword == "CPATH") {
      clientFolderRefused = refused("CPATH", command.operand);
      clientFolder = WithTrailingSeparator(command.operand, '\\');
    } else if (options.requireDigests && command.keyword == "SHA256") {
      digest = ParseSha256Hex(command.operand);
    } else if (command.keyword == "FILE") {
      const std::optional<platform::Sha256Digest> fileDigest = std::exchange(digest, std::nullopt);
      FileFields f = SplitFileFields(command.operand);
      const std::string local = clientFolder + f.name;
      if (clientFolderRefused) {
        note("FILE " + local + " skipped: its CPATH was refused");
      } else if (refused("FILE", local)) {
      } else if (options.requireDigests && !fileDigest) {
        note("FILE " + local + " not queued: no SHA256 line before it");
      } else if (freshness.NeedsUpdate(clientFolder, f.name, f.size, f.date, f.time)) {
        try {
          queue.push_back(QueuedFile{std::move(f.name), std::move(f.size), std::move(f.date),
                                     std::move(f.time), serverFolder, clientFolder, fileDigest});
          note("FILE " + local + " queued");
        } catch (const std::bad_alloc&) {
          // A row that cannot be added is left out; the list goes on.
        }
      } else {
        note("FILE " + local + " up to date");
      }
    } else if (command.keyword == "DFILE") {
      if (!refused("DFILE", command.operand)) fsutil::DeleteFilesByMask(fs, command.operand);
    } else if (command.keyword == "MKDIR") {
      if (!refused("MKDIR", command.operand)) fsutil::MakeDirChain(fs, command.operand);
    }
    lines.PopFront();
  }
}

}  // namespace tolvane::update
