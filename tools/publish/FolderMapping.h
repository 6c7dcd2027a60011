#pragma once
// The mapping file of a release: which server folder lands in which local folder,
// one line each ("/Tessaline/bin/ = C:\Ombrix\Tessaline\bin\"), and DFILE or MKDIR
// lines to put in the list as they are. Blank lines and lines starting with "#"
// are ignored. UTF-8 text.

#include <string>
#include <vector>

namespace tolvane::publish {

struct MappedFolder {
  std::string serverFolder;  // starts and ends with "/"
  std::string localFolder;   // ends with "\"
  int line = 0;
};

struct FolderMapping {
  std::vector<MappedFolder> folders;    // in the file's order
  std::vector<std::string> extraLines;  // DFILE and MKDIR lines, in the file's order
};

// Forward slashes in local paths (C:/Ombrix/...) are taken as backslashes.
// PublishError naming the file and line for a line that is none of these, a server
// folder not starting with "/", a local folder without a drive, or a server folder
// given twice.
FolderMapping ParseFolderMapping(const std::string& text, const std::string& fileName);

}  // namespace tolvane::publish
