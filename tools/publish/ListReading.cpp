/*
 * Finds the manifest that goes with a list and settles the locale the list is read in. A caller
 * gets the manifest first, from the command line or from beside the list, then hands it to
 * ReadingOf with the list's text. ReadingOf collects its notes without printing them, so a caller
 * can add its own before PrintNotes sends them to standard error.
 */
#include "tools/publish/ListReading.h"

#include <cstdio>
#include <filesystem>

#include "tools/publish/FileIo.h"
#include "tools/publish/SystemCrypto.h"

namespace tolvane::publish {

namespace {

FoundManifest Load(const std::string& path) {
  return {path, ParseManifest(ReadFileBytes(path), path)};
}

}  // namespace

std::optional<FoundManifest> GivenManifest(const Arguments& args) {
  if (const auto path = args.Value("manifest")) return Load(*path);
  return std::nullopt;
}

std::optional<FoundManifest> ManifestOfList(const Arguments& args, const std::string& listPath) {
  if (auto given = GivenManifest(args)) return given;
  const std::string beside = ManifestBeside(listPath);
  std::error_code error;
  // With the error code overload, a path that cannot be examined counts as no manifest instead of
  // throwing. A file that is there but does not parse still throws from Load.
  if (!std::filesystem::is_regular_file(beside, error)) return std::nullopt;
  return Load(beside);
}

ListReading ReadingOf(const Arguments& args, const std::optional<FoundManifest>& found,
                      const std::string& listText, const std::string& listName) {
  ListReading reading;
  const ListForm form = found ? found->manifest.form : ListForm{};
  // The digest covers the list's bytes as they were read, so even changed line ends make it
  // another list.
  if (form.listSha256 && *form.listSha256 != HexDigest(BytesSha256(listText))) {
    reading.notes.push_back(found->name + " was written for another list than " + listName +
                            " (changed since gen?); the form it records is used all the same");
  }
  reading.locale = ClientLocaleFrom(args, form, reading.notes);
  const std::string as = DescribeLocale(reading.locale);
  if (!found) {
    // This branch also covers a missing manifest, where form holds no values at all.
    reading.notes.push_back("no manifest records how " + listName + " was written: reading it as " +
                            as + " (give --manifest, or --time-format and --codepage)");
  } else if (!form.timeFormat || !form.codePage) {
    // One absent part is enough for this note, even when the other part is recorded.
    reading.notes.push_back(found->name +
                            " is from an older release and does not record how the list was "
                            "written: reading it as " +
                            as);
  } else {
    reading.notes.push_back("reading " + listName + " as " + as + " (" + found->name + ")");
  }
  return reading;
}

void PrintNotes(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) std::fprintf(stderr, "note: %s\n", note.c_str());
}

}  // namespace tolvane::publish
