#pragma once
// Where clients look for the customer folder: below the server folder a run last
// entered, joined as the client joins it (update::CustomerFolderOf).

#include <string>
#include <vector>

namespace tolvane::publish {

struct CustomerPlace {
  std::string serverFolder;  // the folder the run last entered
  std::string path;          // the customer folder the client asks for
  std::string when;          // which runs look there
};

// `rowFolders`: the server folder of each FILE row, in list order. A run that
// fetched nothing looks below /Tessaline; one that fetched files, below the folder
// of the last file it fetched: any folder that holds rows, the last row's when it
// fetched everything. Paths that differ only in repeated slashes are one place
// (the first one's path), since servers take them for one folder.
std::vector<CustomerPlace> CustomerPlaces(const std::vector<std::string>& rowFolders,
                                          const std::string& companyCode);

// Servers, and a disk holding the server's tree, read "a//b" as "a/b": the path
// with each run of slashes made one.
std::string CollapseSlashes(const std::string& path);

}  // namespace tolvane::publish
