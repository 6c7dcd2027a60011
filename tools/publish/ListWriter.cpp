/*
 * Turns the scanned folders of a release into the text of an upgrade list and, in step with it,
 * manifest entries and warnings. The list is built in the clients' code page, while the manifest
 * keeps UTF-8. Faults are gathered as the loops go on, so that one run reports them together; if
 * there is even one, the end throws and no list comes out. Folder lines must precede the rows that
 * rely on them, and a digest line goes directly before its row.
 */
#include "tools/publish/ListWriter.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>

#include "platform/DosStamp.h"
#include "tools/publish/ClientReading.h"
#include "tools/publish/CodePage.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/SystemCrypto.h"
#include "tools/publish/WindowsNames.h"
#include "update/Convert.h"
#include "update/Places.h"
#include "update/UpgradeList.h"

namespace tolvane::publish {

namespace {

// The client reads sizes as 32-bit numbers (update::StrToInt).
constexpr std::int64_t kLargestListedSize = std::numeric_limits<std::int32_t>::max();

// The format must take exactly three ints. The buffer leaves ample room for the dates and times of
// day written here.
std::string Digits(const char* format, int a, int b, int c) {
  char text[32];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// Judged by length alone: "C:\" has 3 characters, while "C:\A\" has 5.
bool IsDriveRoot(const std::string& folder) { return folder.size() <= 3; }

}  // namespace

GeneratedList GenerateList(const std::vector<ReleaseFolder>& release, const FolderMapping& mapping,
                           const ZoneClock& zone, const ListOptions& options) {
  GeneratedList out;
  std::vector<std::string> problems;
  const platform::TimeWords words = options.timeFormat.Words();
  // On failure this records a problem and returns an empty string, so that the caller can go on to
  // find more faults. The empty value cannot end up in a finished list, because a recorded problem
  // leads to the throw at the end.
  const auto inCodePage = [&](const std::string& text, const std::string& what) {
    const auto bytes = FromUtf8(text, options.codePage);
    if (!bytes) {
      problems.push_back(what + ": not representable in code page " +
                         std::to_string(options.codePage) + ", the clients' code page");
      return std::string();
    }
    return *bytes;
  };
  std::string& text = out.text;
  const auto emit = [&text](const std::string& line) { text += line + "\r\n"; };

  if (options.serial) emit(update::ListLine(update::Keyword::kSerial, *options.serial));
  for (const std::string& line : mapping.extraLines) emit(inCodePage(line, line));

  // Local paths as Windows compares them, to find two files that would be one.
  std::map<std::string, std::string> localNames;
  for (const ReleaseFolder& folder : release) {
    const MappedFolder& m = folder.mapped;
    const std::string serverFolder = inCodePage(m.serverFolder, m.serverFolder);
    const std::string localFolder = inCodePage(m.localFolder, m.localFolder);
    // The product folder, in whatever ASCII case the mapping spells it, and drive roots get no
    // MKDIR line.
    if (update::UpperAscii(localFolder) != update::UpperAscii(update::kProductFolder) &&
        !IsDriveRoot(localFolder)) {
      emit(update::ListLine(update::Keyword::kMkdir, localFolder));
    }
    emit(update::ListLine(update::Keyword::kSpath, serverFolder));
    emit(update::ListLine(update::Keyword::kCpath, localFolder));
    for (const std::string& sub : folder.unmappedFolders) {
      out.warnings.push_back(sub + ": not mapped, its files are not in the list");
    }

    for (const ReleaseFile& file : folder.files) {
      const std::string serverPath = m.serverFolder + file.name;
      // Comparing the count later shows whether this file added a problem. It lets one file report
      // several faults and keeps faults of its folder or of earlier files from dropping it.
      const std::size_t before = problems.size();
      if (const std::string why = NameProblem(file.name); !why.empty()) {
        problems.push_back(serverPath + ": " + why);
      }
      const std::string name = inCodePage(file.name, serverPath);
      if (file.size > kLargestListedSize) {
        problems.push_back(serverPath + ": " + std::to_string(file.size) +
                           " bytes; the client cannot read sizes of 2 GiB and more");
      }
      const CivilTime t = zone.Local(file.mtime);
      const auto stamp =
          platform::PackDosStamp({t.year, t.month, t.day, t.hour, t.minute, t.second});
      if (!stamp) {
        problems.push_back(serverPath + ": stamped in " + std::to_string(t.year) +
                           "; file stamps hold the years " +
                           std::to_string(platform::kDosStampFirstYear) + " to " +
                           std::to_string(platform::kDosStampLastYear) + " only");
      }
      // The key holds folder and name, and the map outlives the folder loop, because two server
      // folders may map to one local folder. A.dll and a.dll placed there give the same key.
      const std::string key = update::UpperAscii(localFolder + name);
      if (const auto seen = localNames.find(key); seen != localNames.end()) {
        problems.push_back(serverPath + ": the same local file as " + seen->second);
      }
      // An existing key keeps its first path, so a third file of the same name is reported against
      // the first one too.
      localNames.emplace(key, serverPath);
      if (problems.size() != before) continue;

      // File stamps hold seconds in steps of two, so an odd second is rounded down: 45 - 45 % 2 =
      // 44. The row and the manifest entry both use this value.
      const int second = t.second - t.second % 2;
      const std::string date = Digits("%04d-%02d-%02d", t.year, t.month, t.day);
      const std::string fields = name + " " + std::to_string(file.size) + " " + date + " " +
                                 options.timeFormat.Format(t.hour, t.minute, second);
      const std::string line = update::ListLine(update::Keyword::kFile, fields);
      // The stamp can be dereferenced here: a file without one has added a problem and was skipped
      // above.
      if (const std::string why = ReadBackProblem(line, {name, file.size, *stamp}, words);
          !why.empty()) {
        problems.push_back(serverPath + ": " + why);
        continue;
      }
      // Read only for a file that can be listed: a refused one may be huge.
      const std::string sha256 = HexDigest(FileSha256(file.hostPath));
      // The hash is needed even when no SHA256 line is written, since the manifest entry records
      // it.
      if (options.digests) emit(update::ListLine(update::Keyword::kSha256, sha256));
      emit(line);
      if (name != file.name) {
        out.warnings.push_back(serverPath +
                               ": a name beyond ASCII; the server must hold it under"
                               " its code page " +
                               std::to_string(options.codePage) +
                               " bytes, as clients ask for it (stage does that)");
      }
      // Paths go in as UTF-8 from the mapping and the scan, not as the converted bytes used in the
      // row.
      out.manifest.push_back(
          ManifestEntry{serverPath, m.localFolder + file.name, file.size,
                        date + " " + Digits("%02d:%02d:%02d", t.hour, t.minute, second), sha256});
    }
  }

  if (!problems.empty()) {
    std::string message = "the list cannot be written:";
    for (const std::string& p : problems) message += "\n  " + p;
    throw PublishError(message);
  }
  return out;
}

}  // namespace tolvane::publish
