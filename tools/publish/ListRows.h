#pragma once
// A list's FILE rows as the client's interpreter sees them: each with the server
// and local folders in force at its line, its fields as the client splits them,
// and the digest of the SHA256 line just before it.

#include <optional>
#include <string>
#include <vector>

#include "platform/ReleaseSignature.h"
#include "update/FileForms.h"
#include "update/UpgradeList.h"

namespace tolvane::publish {

struct ListRow {
  int line = 0;
  std::string serverFolder;  // "/"-terminated, or empty before any SPATH
  std::string clientFolder;  // "\"-terminated, or empty before any CPATH
  update::FileFields fields;
  // From the SHA256 line just before the row, read as the client reads it: nothing
  // without one or when its operand is no digest.
  std::optional<platform::Sha256Digest> sha256;
  // From the ZSTD and PATCH lines before the row that the client reads.
  std::optional<update::CompressedForm> compressed;
  std::vector<update::PatchForm> patches;
};

struct ListContent {
  std::vector<ListRow> rows;
  std::string serial;  // the first SERIAL line's, as the client takes; empty without one
};

// Lines are split as the client splits them (CR LF, CR or LF; the text ends at
// its first zero byte); lines the client ignores are skipped.
ListContent ReadListRows(const std::string& text);

// The server folder of each row, in list order.
std::vector<std::string> RowFolders(const ListContent& list);

}  // namespace tolvane::publish
