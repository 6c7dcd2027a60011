/*
 * Holds the checks that end a release with a PublishError before clients could refuse or ignore
 * it. ReadPreviousList gathers the earlier list's text, serial and signing, the kind of facts that
 * NextSerial and RequireSigning judge by. The Require functions return silently when all is well,
 * so callers run them before they write.
 */
#include "tools/publish/Rails.h"

#include <filesystem>

#include "tools/publish/FileIo.h"
#include "tools/publish/ListRows.h"
#include "tools/publish/Manifest.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/WindowsNames.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"
#include "update/VersionFile.h"

namespace tolvane::publish {

std::uint64_t SerialOfList(const std::string& listText) {
  // A SERIAL value that does not parse counts as 0, the same as no SERIAL line.
  return update::ParseSerial(ReadListRows(listText).serial).value_or(0);
}

PreviousList ReadPreviousList(const std::string& listPath, const std::string& manifestPath) {
  PreviousList previous;
  // With an error code these calls report failure instead of throwing, so a list path that cannot
  // be examined reads as no previous list.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(listPath, ec)) return previous;
  previous.text = ReadFileBytes(listPath);
  previous.serial = SerialOfList(previous.text);
  previous.isSigned = std::filesystem::exists(update::SignatureName(listPath), ec);
  if (std::filesystem::is_regular_file(manifestPath, ec)) {
    try {
      const Manifest manifest = ParseManifest(ReadFileBytes(manifestPath), manifestPath);
      // The manifest can only add to the finding: a signature file beside the list is enough,
      // whatever the manifest says.
      previous.isSigned = previous.isSigned || manifest.form.isSigned.value_or(false);
    } catch (const PublishError&) {
      // A manifest that cannot be read says nothing of the signing.
    }
  }
  return previous;
}

std::uint64_t NextSerial(const std::optional<std::uint64_t>& given, std::uint64_t live,
                         const std::string& where) {
  // With 41 live, no given serial yields 42, a given 41 is refused and a given 50 is used as it
  // is; gaps are allowed.
  if (!given) return live + 1;
  if (*given <= live) {
    throw PublishError("serial " + std::to_string(*given) + " is not above " +
                       std::to_string(live) + ", the one of " + where +
                       ": clients with release keys would refuse the list; give --serial " +
                       std::to_string(live + 1) + " or leave it out");
  }
  return *given;
}

void RequireSigning(bool signing, const std::string& why, bool unsignedAllowed) {
  if (signing || unsignedAllowed) return;
  throw PublishError("an unsigned release, but " + why +
                     ": clients with release keys would refuse it; give the private key (--key "
                     "or [keys] private), or --unsigned to publish it unsigned");
}

void RequireNewerVersion(const std::string& previous, const std::string& next,
                         const std::string& nextBuildPath) {
  if (previous.empty() || next.empty() || next == previous) return;
  // Text order is not number order: "1.10" sorts before "1.9" because "1" is below "9" at the
  // third character, so that step is refused.
  if (update::IsNewerVersion(next, previous)) return;
  throw PublishError(nextBuildPath + ": version " + next + " does not compare newer than " +
                     previous + " (clients compare versions as text, byte by byte), so no " +
                     previous + " client would take it; give it a version that sorts after " +
                     previous + " as text");
}

void RequireInsideProduct(const FolderMapping& mapping, const std::string& mappingFile,
                          bool allowed) {
  if (allowed) return;
  // The first folder outside ends the check, and its line number in the mapping file goes into the
  // message.
  for (const MappedFolder& folder : mapping.folders) {
    if (IsInFolder(folder.localFolder, update::kProductFolder)) continue;
    throw PublishError(mappingFile + ":" + std::to_string(folder.line) + ": " + folder.localFolder +
                       " is outside the product folder " + update::kProductFolder +
                       ": correct the path, or give --outside-product when that is meant");
  }
}

}  // namespace tolvane::publish
