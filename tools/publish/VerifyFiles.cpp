#include "tools/publish/DeltaForms.h"
#include "tools/publish/SystemCrypto.h"
#include "tools/publish/VerifySteps.h"
#include "update/Convert.h"
#include "update/FileForms.h"
#include "update/SafeDownload.h"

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

namespace tolvane::publish {

namespace {

// One row's smaller forms: each checked on the server, the file they must give
// known from the row's digest, the compressed file decoded, or the whole file.
class RowForms {
 public:
  RowForms(VerifyContext& context, const ListRow& row) : context_(context), row_(row) {
    size_ = update::ParseFormSize(update::Trim(row.fields.size)).value_or(-1);
    fileDigest_ = row.sha256;
  }

  void Check() {
    if (row_.compressed) CheckCompressed(*row_.compressed);
    for (const update::PatchForm& patch : row_.patches) CheckPatch(patch);
  }

  bool patchesUnapplied = false;

 private:
  void CheckCompressed(const update::CompressedForm& form) {
    FileSeen seen;
    const auto bytes =
        Fetched(update::CompressedName(row_.fields.name), form.size, form.digest, seen);
    if (bytes) {
      const std::optional<std::string> file = ApplyPatch(*bytes, {}, size_);
      if (!file) {
        seen.status = "refused by the decoder";
        context_.Fault(
            seen.serverPath + ": clients' decoder refuses it (they fetch the whole file)",
            row_.line);
      } else if (fileDigest_ && BytesSha256(*file) != *fileDigest_) {
        seen.status = "decodes to another file";
        context_.Fault(seen.serverPath + ": decoded it is not the listed file", row_.line);
      } else {
        fileDigest_ = BytesSha256(*file);
        seen.status = "ok, decoded";
      }
    }
    context_.report.files.push_back(seen);
  }

  void CheckPatch(const update::PatchForm& patch) {
    FileSeen seen;
    const auto bytes = Fetched(update::PatchName(row_.fields.name, patch.baseDigest), patch.size,
                               patch.digest, seen);
    if (bytes) {
      const std::optional<std::string> base =
          context_.options.release.empty()
              ? std::nullopt
              : HistoryFile(context_.options.release, patch.baseDigest);
      if (!base) {
        patchesUnapplied = true;
      } else {
        const std::optional<std::string> file = ApplyPatch(*bytes, *base, size_);
        if (!fileDigest_) fileDigest_ = context_.FetchDigest(row_.fields.name);
        if (!file || !fileDigest_ || BytesSha256(*file) != *fileDigest_) {
          seen.status = "does not give the file";
          context_.Fault(seen.serverPath +
                             ": applied to its base it does not give the file (clients fetch "
                             "the next form)",
                         row_.line);
        } else {
          seen.status = "ok, applied to its base";
        }
      }
    }
    context_.report.files.push_back(seen);
  }

  // The form's size on the server, and with --deep its bytes when they are the
  // listed ones; `seen` says what was found.
  std::optional<std::string> Fetched(const std::string& name, std::int64_t listed,
                                     const platform::Sha256Digest& digest, FileSeen& seen) {
    seen = {row_.serverFolder + name, std::to_string(listed), context_.session.Size(name), "ok"};
    if (seen.serverSize < 0) {
      seen.status = "missing";
      context_.Warn(seen.serverPath + " is not on the server: clients fetch the whole file instead",
                    row_.line);
      return std::nullopt;
    }
    if (seen.serverSize != listed) {
      seen.status = "size differs";
      context_.Fault(seen.serverPath + " has " + std::to_string(seen.serverSize) +
                         " bytes, the list " + std::to_string(listed) +
                         ": clients fetch it, refuse it and fetch the next form",
                     row_.line);
      return std::nullopt;
    }
    if (!context_.options.deep) return std::nullopt;
    std::optional<std::string> bytes = update::FetchSmallFile(context_.session, name, listed);
    if (!bytes || BytesSha256(*bytes) != digest) {
      seen.status = "digest differs";
      context_.Fault(seen.serverPath + ": its SHA-256 is not the one listed", row_.line);
      return std::nullopt;
    }
    seen.status = "ok, digest checked";
    return bytes;
  }

  VerifyContext& context_;
  const ListRow& row_;
  std::int64_t size_ = -1;
  std::optional<platform::Sha256Digest> fileDigest_;
};

}  // namespace

void VerifySmallerForms(VerifyContext& context, const ListContent& content) {
  std::string folder;
  bool inFolder = false;
  bool unapplied = false;
  for (const ListRow& row : content.rows) {
    if (!row.compressed && row.patches.empty()) continue;
    if (folder != row.serverFolder || !inFolder) {
      folder = row.serverFolder;
      inFolder = context.Enter(folder);
    }
    if (!inFolder) continue;  // the listed files' step reported the folder
    RowForms forms(context, row);
    forms.Check();
    unapplied = unapplied || forms.patchesUnapplied;
  }
  if (unapplied) {
    context.Warn(context.options.release.empty()
                     ? "--deep: patches were checked by their digests only; give --release "
                       "RELEASE (its history holds their bases) to apply them"
                     : "--deep: some patches' bases are not in " + context.options.release +
                           ".deltas/history: those were checked by their digests only");
  }
}

}  // namespace tolvane::publish
