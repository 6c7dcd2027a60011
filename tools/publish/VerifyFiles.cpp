#include "tools/publish/VerifySteps.h"
#include "update/Convert.h"

namespace tolvane::publish {

void VerifyListedFiles(VerifyContext& context, const ListContent& content) {
  std::string folder;
  bool inFolder = false;
  bool deepWithoutDigests = false;
  for (const ListRow& row : content.rows) {
    FileSeen seen{row.serverFolder + row.fields.name, row.fields.size, -1, "ok"};
    if (folder != row.serverFolder || !inFolder) {
      folder = row.serverFolder;
      inFolder = context.Enter(folder);
    }
    if (!inFolder) {
      seen.status = "folder missing";
      context.Fault("the server folder '" + row.serverFolder +
                        "' cannot be entered: clients stop fetching there",
                    row.line);
      context.report.files.push_back(seen);
      continue;
    }
    seen.serverSize = context.session.Size(row.fields.name);
    std::int64_t listed = -1;
    try {
      listed = update::StrToInt(row.fields.size);
    } catch (const update::ConvertError&) {
      seen.status = "size unreadable";
    }
    if (seen.serverSize < 0) {
      seen.status = "missing";
      context.Fault(seen.serverPath + " is not on the server: clients try it on every run",
                    row.line);
    } else if (listed >= 0 && seen.serverSize != listed) {
      seen.status = "size differs";
      context.Fault(seen.serverPath + " has " + std::to_string(seen.serverSize) +
                        " bytes, the list " + row.fields.size +
                        ": clients fetch it and throw it away on every run",
                    row.line);
    } else if (context.options.deep && row.sha256) {
      if (context.FetchDigest(row.fields.name) != row.sha256) {
        seen.status = "digest differs";
        context.Fault(seen.serverPath + ": its SHA-256 is not the one listed", row.line);
      } else {
        seen.status = "ok, digest checked";
      }
    } else if (context.options.deep) {
      deepWithoutDigests = true;
    }
    context.report.files.push_back(seen);
  }
  if (deepWithoutDigests) {
    context.Warn("--deep: rows without SHA256 lines were checked by size only");
  }
}

}  // namespace tolvane::publish
