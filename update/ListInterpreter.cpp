#include "update/ListInterpreter.h"

#include <new>
#include <utility>

#include "fsutil/FileHelpers.h"
#include "update/FileForms.h"
#include "update/LocalPathCheck.h"
#include "update/ProtectedFolder.h"
#include "update/ReleaseCheck.h"
#include "update/UpgradeList.h"

namespace tolvane::update {

void InterpretList(PendingLines& lines, DownloadQueue& queue, const FreshnessCheck& freshness,
                   platform::FileSystem& fs, Gauge& gauge, MessagePacer& pacer,
                   const InterpreterOptions& options) {
  const auto note = [&options](const std::string& text) {
    if (options.log != nullptr) options.log->Event(text);
  };
  std::optional<ProtectedFolder> kept;
  if (!options.protectedFolder.empty()) kept.emplace(fs, options.protectedFolder);
  // Refuses a local operand that names a network path or a device, or that would
  // reach the protected folder.
  const auto refused = [&note, &kept](Keyword keyword, const std::string& path) {
    std::optional<std::string> why = RefusedLocalPath(path);
    if (!why && kept) {
      why = keyword == Keyword::kDfile   ? kept->RefusesDeleteMask(path)
            : keyword == Keyword::kMkdir ? kept->RefusesFolderChain(path)
                                         : kept->RefusesPath(path);
    }
    if (why) note(ListLine(keyword, path) + " skipped: " + *why);
    return why.has_value();
  };

  gauge.SetValue(0);
  gauge.SetMaxValue(static_cast<int>(lines.Size()));
  std::string serverFolder;
  std::string clientFolder;
  bool clientFolderRefused = false;
  std::optional<platform::Sha256Digest> digest;  // for the next FILE line only
  // The next FILE line's smaller forms; a line the client cannot read offers none.
  std::optional<CompressedForm> compressed;
  std::vector<PatchForm> patches;
  while (!lines.Empty()) {
    gauge.SetValue(gauge.Value() + 1);
    pacer.Step();
    const ListCommand command = SplitCommand(std::string(lines.Front()));
    switch (command.keyword) {
      case Keyword::kSpath:
        serverFolder = WithTrailingSeparator(command.operand, '/');
        break;
      case Keyword::kCpath:
        clientFolderRefused = refused(Keyword::kCpath, command.operand);
        clientFolder = WithTrailingSeparator(command.operand, '\\');
        break;
      case Keyword::kSha256:
        if (options.requireDigests) digest = ParseSha256Hex(command.operand);
        break;
      case Keyword::kZstd:
        compressed = ParseCompressedForm(command.operand);
        if (!compressed) note(ListLine(Keyword::kZstd, command.operand) + " ignored: unreadable");
        break;
      case Keyword::kPatch:
        if (std::optional<PatchForm> patch = ParsePatchForm(command.operand)) {
          patches.push_back(std::move(*patch));
        } else {
          note(ListLine(Keyword::kPatch, command.operand) + " ignored: unreadable");
        }
        break;
      case Keyword::kFile: {
        const std::optional<platform::Sha256Digest> fileDigest =
            std::exchange(digest, std::nullopt);
        std::optional<CompressedForm> fileCompressed = std::exchange(compressed, std::nullopt);
        std::vector<PatchForm> filePatches = std::exchange(patches, {});
        FileFields f = SplitFileFields(command.operand);
        const std::string local = clientFolder + f.name;
        const std::string row = ListLine(Keyword::kFile, local);
        if (clientFolderRefused) {
          note(row + " skipped: its CPATH was refused");
        } else if (refused(Keyword::kFile, local)) {
        } else if (options.requireDigests && !fileDigest) {
          note(row + " not queued: no SHA256 line before it");
        } else if (freshness.NeedsUpdate(clientFolder, f.name, f.size, f.date, f.time,
                                         fileDigest)) {
          try {
            queue.push_back(QueuedFile{std::move(f.name), std::move(f.size), std::move(f.date),
                                       std::move(f.time), serverFolder, clientFolder, fileDigest,
                                       std::move(fileCompressed), std::move(filePatches)});
            note(row + " queued");
          } catch (const std::bad_alloc&) {
            // A row that cannot be added is left out; the list goes on.
          }
        } else {
          note(row + " up to date");
        }
        break;
      }
      case Keyword::kDfile:
        if (refused(Keyword::kDfile, command.operand)) {
        } else if (options.plannedDeletions != nullptr) {
          options.plannedDeletions->AddMatches(command.operand);
        } else {
          fsutil::DeleteFilesByMask(fs, command.operand);
        }
        break;
      case Keyword::kMkdir:
        if (!refused(Keyword::kMkdir, command.operand)) fsutil::MakeDirChain(fs, command.operand);
        break;
      case Keyword::kSerial:  // read by the release check before the list is run
      case Keyword::kNone:
        break;
    }
    lines.PopFront();
  }
}

}  // namespace tolvane::update
