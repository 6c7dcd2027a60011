#include "tools/publish/ListRows.h"

#include "update/PendingLines.h"

namespace tolvane::publish {

ListContent ReadListRows(const std::string& text) {
  ListContent content;
  update::PendingLines lines(text);
  std::string serverFolder;
  std::string clientFolder;
  std::string digest;
  for (int number = 1; !lines.Empty(); ++number, lines.PopFront()) {
    const update::ListCommand command = update::SplitCommand(std::string(lines.Front()));
    if (command.keyword == "SPATH") {
      serverFolder = update::WithTrailingSeparator(command.operand, '/');
    } else if (command.keyword == "CPATH") {
      clientFolder = update::WithTrailingSeparator(command.operand, '\\');
    } else if (command.keyword == "SHA256") {
      digest = command.operand;
    } else if (command.keyword == "SERIAL") {
      content.serial = command.operand;
    } else if (command.keyword == "FILE") {
      content.rows.push_back(ListRow{number, serverFolder, clientFolder,
                                     update::SplitFileFields(command.operand), digest});
      digest.clear();
    }
  }
  return content;
}

std::vector<std::string> RowFolders(const ListContent& list) {
  std::vector<std::string> folders;
  for (const ListRow& row : list.rows) folders.push_back(row.serverFolder);
  return folders;
}

}  // namespace tolvane::publish
