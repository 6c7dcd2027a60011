/*
 * Turns the mapping text into folder pairs and literal list lines, taking each line either as a
 * command or as an assignment. The first bad line ends the parse with an exception, so a returned
 * mapping has at least one folder, and its folders have passed the checks and end in their
 * separator.
 */
#include "tools/publish/FolderMapping.h"

#include "settings/NameValueLines.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/WindowsNames.h"
#include "update/Convert.h"
#include "update/UpgradeList.h"

namespace tolvane::publish {

namespace {

// "C:/Ombrix/Tessaline/" as clients need it: they join and compare local paths
// with backslashes only, so a forward slash would make a folder nothing matches.
std::string WindowsSeparators(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace

FolderMapping ParseFolderMapping(const std::string& text, const std::string& fileName) {
  FolderMapping mapping;
  int number = 0;
  for (const std::string& line : settings::SplitLines(text)) {
    // Counted before blank and comment lines are skipped, so the number in a message is the line's
    // place in the file.
    ++number;
    const std::string trimmed = update::Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    // Throws, so the checks that call it need no return and the code after them can rely on what
    // they tested.
    const auto fail = [&](const std::string& why) {
      throw PublishError(fileName + ":" + std::to_string(number) + ": " + why);
    };

    const update::ListCommand command = update::SplitCommand(trimmed);
    switch (command.keyword) {
      case update::Keyword::kDfile:
      case update::Keyword::kMkdir:
        mapping.extraLines.push_back(
            update::ListLine(command.keyword, WindowsSeparators(command.operand)));
        continue;
      case update::Keyword::kSpath:  // gen writes these itself, from the mapping and files
      case update::Keyword::kCpath:
      case update::Keyword::kFile:
      case update::Keyword::kSha256:
      case update::Keyword::kZstd:
      case update::Keyword::kPatch:
      case update::Keyword::kSerial:
      case update::Keyword::kNone:
        // Leaves only the switch: the line is then read as a mapping. "SPATH /a/ = C:\b" fails
        // because its server folder would be "SPATH /a/", which does not start with "/".
        break;
    }
    // The first "=" divides the line, so a later one stays in the local folder.
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string::npos) {
      fail("expected 'SERVER FOLDER = LOCAL FOLDER', or a DFILE or MKDIR line");
    }
    MappedFolder folder;
    folder.line = number;
    folder.serverFolder = update::Trim(trimmed.substr(0, equals));
    folder.localFolder = WindowsSeparators(update::Trim(trimmed.substr(equals + 1)));
    if (folder.serverFolder.empty() || folder.serverFolder[0] != '/') {
      fail("the server folder must start with '/'");
    }
    if (folder.serverFolder.find("//") != std::string::npos ||
        folder.serverFolder.find("/../") != std::string::npos ||
        folder.serverFolder.find(' ') != std::string::npos) {
      fail("the server folder must be a plain path without '//', '..' or blanks");
    }
    if (ClassifyLocalPath(folder.localFolder) != LocalPathKind::kAbsolute) {
      fail("the local folder must be a full path on a drive, such as C:\\Ombrix\\Tessaline\\");
    }
    // Done before the comparison below, so "/bin" and "/bin/" count as the same folder; letter
    // case still tells server folders apart.
    folder.serverFolder = update::WithTrailingSeparator(folder.serverFolder, '/');
    folder.localFolder = update::WithTrailingSeparator(folder.localFolder, '\\');
    for (const MappedFolder& other : mapping.folders) {
      if (other.serverFolder == folder.serverFolder) {
        fail("the server folder " + folder.serverFolder + " is mapped already on line " +
             std::to_string(other.line));
      }
    }
    mapping.folders.push_back(folder);
  }
  // A file of only DFILE and MKDIR lines fails here too.
  if (mapping.folders.empty()) throw PublishError(fileName + ": no folder is mapped");
  return mapping;
}

}  // namespace tolvane::publish
