#pragma once
// The checks that stop a release clients would refuse or never take, each before
// anything is written, each a PublishError of one line that says what to do.

#include <cstdint>
#include <optional>
#include <string>

#include "tools/publish/FolderMapping.h"

namespace tolvane::publish {

// A list written before, as its serial and signing tell what clients last took.
struct PreviousList {
  std::string text;          // empty: there is none
  std::uint64_t serial = 0;  // its SERIAL line's; 0 without one
  bool isSigned = false;     // a signature beside it, or its manifest says so
};

// The list at `listPath` with the manifest at `manifestPath` (either may be
// missing; an unreadable manifest is taken as saying nothing).
PreviousList ReadPreviousList(const std::string& listPath, const std::string& manifestPath);

// The serial of a list's text, as clients read it; 0 without a SERIAL line.
std::uint64_t SerialOfList(const std::string& listText);

// The serial of the next signed list: `given`, which must be above `live`, or one
// above `live`. Clients with release keys refuse a serial they took before for
// other contents, and one below it. `where` says where `live` was read.
std::uint64_t NextSerial(const std::optional<std::uint64_t>& given, std::uint64_t live,
                         const std::string& where);

// Refuses an unsigned release when `why` (the previous release was signed, the
// project has a key) says clients expect a signed one, unless `unsignedAllowed`.
// `signing`: a key is given.
void RequireSigning(bool signing, const std::string& why, bool unsignedAllowed);

// Refuses a next build whose version does not compare newer than `previous` as
// clients compare versions (update::IsNewerVersion): no client would ever take it.
// The same version, or no previous one, passes.
void RequireNewerVersion(const std::string& previous, const std::string& next,
                         const std::string& nextBuildPath);

// Refuses a mapped local folder outside the product folder, where a typo sends
// files, unless `allowed`.
void RequireInsideProduct(const FolderMapping& mapping, const std::string& mappingFile,
                          bool allowed);

}  // namespace tolvane::publish
