#pragma once
// The manifest beside a generated list: how the list was written (the clients'
// time zone, time format, code page, and the release key's fingerprint when it is
// signed), then one line per listed file with its server path, local path, size,
// stamp and SHA-256, so that later commands read the list as gen wrote it and the
// next release can be compared with this one. UTF-8.
//
// Format 2, line by line:
//   # tolvane-publish manifest: ...         a comment
//   #:manifest-format=2                     a field: "#:" NAME "=" VALUE (untrimmed)
//   /Tessaline/a.dll<TAB>C:\...<TAB>size<TAB>yyyy-mm-dd hh:mm:ss<TAB>sha256
// Fields start with "#" so that every reader of format 1 (which has no fields and
// skips lines starting with "#") still reads the files of a format-2 manifest.
// Readers ignore fields they do not know; a higher format number is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::publish {

struct ManifestEntry {
  std::string serverPath;  // "/Tessaline/bin/a.dll"
  std::string localPath;   // "C:\Ombrix\Tessaline\bin\a.dll"
  std::int64_t size = 0;
  std::string stamp;   // the clients' wall-clock time, "yyyy-mm-dd hh:mm:ss"
  std::string sha256;  // hexadecimal
};

// The time of day as gen wrote it: the name given to --time-format (a named form
// or the pattern itself), and what it stood for.
struct RecordedTimeFormat {
  std::string name;     // "ko-KR", "hh:mm:ss tt"
  std::string pattern;  // "tt h:mm:ss"
  std::string amWord;   // UTF-8
  std::string pmWord;
};

// How gen wrote the list. Every field is absent in a manifest of an older release.
struct ListForm {
  std::optional<std::string> timeZone;  // IANA name
  std::optional<RecordedTimeFormat> timeFormat;
  std::optional<int> codePage;
  // Whether the list is signed, and the SHA-256 of the release key's public key
  // (its DER form, as keygen prints it); never the key itself.
  std::optional<bool> isSigned;
  std::optional<std::string> releaseKeySha256;
  std::optional<std::string> listSha256;  // the list this manifest was written with
};

struct Manifest {
  int format = 1;
  ListForm form;
  std::vector<ManifestEntry> entries;
};

inline constexpr int kManifestFormat = 2;

// A format-2 manifest. PublishError for a field value with a line break or tab.
std::string ManifestText(const std::vector<ManifestEntry>& entries, const ListForm& form = {});

// Either format. PublishError naming the file and line for a line that is neither
// a comment, a field nor an entry, a field whose value is not what its name needs,
// and a format this tool does not know.
Manifest ParseManifest(const std::string& text, const std::string& fileName);

// Where gen puts the manifest of a list by default, and where the other commands
// look for it.
std::string ManifestBeside(const std::string& listPath);

}  // namespace tolvane::publish
