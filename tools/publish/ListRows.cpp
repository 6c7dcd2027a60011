/*
 * Walks an upgrade list once from top to bottom and turns its FILE rows into records that carry
 * the state in force at that line. SPATH and CPATH set folders that last until the next such line,
 * while digest, compressed form and patches gather for the next FILE row alone. RowFolders then
 * reads the server folders off the result.
 */
#include "tools/publish/ListRows.h"

#include "update/PendingLines.h"
#include "update/ReleaseCheck.h"

namespace tolvane::publish {

ListContent ReadListRows(const std::string& text) {
  ListContent content;
  update::PendingLines lines(text);
  std::string serverFolder;
  std::string clientFolder;
  std::optional<platform::Sha256Digest> digest;
  std::optional<update::CompressedForm> compressed;
  std::vector<update::PatchForm> patches;
  bool serialSeen = false;
  // Ignored lines are counted too, so ListRow::line is the position in the text, starting at 1.
  for (int number = 1; !lines.Empty(); ++number, lines.PopFront()) {
    const update::ListCommand command = update::SplitCommand(std::string(lines.Front()));
    switch (command.keyword) {
      case update::Keyword::kSpath:
        serverFolder = update::WithTrailingSeparator(command.operand, '/');
        break;
      case update::Keyword::kCpath:
        clientFolder = update::WithTrailingSeparator(command.operand, '\\');
        break;
      case update::Keyword::kSha256:
        digest = update::ParseSha256Hex(command.operand);
        break;
      case update::Keyword::kZstd:
        compressed = update::ParseCompressedForm(command.operand);
        break;
      case update::Keyword::kPatch:
        // An unreadable PATCH operand is skipped and earlier patches stay, whereas an unreadable
        // SHA256 or ZSTD clears what an earlier line set.
        if (auto patch = update::ParsePatchForm(command.operand)) patches.push_back(*patch);
        break;
      case update::Keyword::kSerial:
        // The client takes the first SERIAL line (update::ListSerial).
        if (!serialSeen) content.serial = command.operand;
        // Set even for an empty operand, so a later SERIAL line cannot replace an empty first one.
        serialSeen = true;
        break;
      case update::Keyword::kFile:
        content.rows.push_back(ListRow{number, serverFolder, clientFolder,
                                       update::SplitFileFields(command.operand), digest, compressed,
                                       patches});
        digest.reset();
        compressed.reset();
        patches.clear();
        break;
      case update::Keyword::kMkdir:
      case update::Keyword::kDfile:
      case update::Keyword::kNone:
        break;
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
