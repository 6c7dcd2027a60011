#pragma once
// How a command reads a list as gen wrote it: the manifest that records the
// clients' form (given with --manifest, found beside the list, or fetched from the
// server), the clients' locale from it and the command line, and notes that say
// which form is used and where an option disagrees with the manifest.

#include <optional>
#include <string>
#include <vector>

#include "tools/publish/Arguments.h"
#include "tools/publish/ClientLocale.h"
#include "tools/publish/Manifest.h"

namespace tolvane::publish {

struct FoundManifest {
  std::string name;  // where it was found, for messages
  Manifest manifest;
};

// The manifest named by --manifest (PublishError when it cannot be read), else the
// one beside `listPath` when there is one.
std::optional<FoundManifest> ManifestOfList(const Arguments& args, const std::string& listPath);

// The manifest named by --manifest, when given.
std::optional<FoundManifest> GivenManifest(const Arguments& args);

struct ListReading {
  ClientLocale locale;
  std::vector<std::string> notes;
};

// The locale the list `listText` (named `listName`) is read with: the manifest's
// form, each part replaced by its option. Notes say which form that is, that it is
// assumed when nothing records it, where an option disagrees with the manifest, and
// when the manifest was written for another list.
ListReading ReadingOf(const Arguments& args, const std::optional<FoundManifest>& found,
                      const std::string& listText, const std::string& listName);

// Each note on standard error as "note: ...".
void PrintNotes(const std::vector<std::string>& notes);

}  // namespace tolvane::publish
