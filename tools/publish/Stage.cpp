#include "tools/publish/Stage.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "tools/publish/CodePage.h"
#include "tools/publish/CustomerPlaces.h"
#include "tools/publish/CustomerVersionFile.h"
#include "tools/publish/DeltaForms.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/FixedLocale.h"
#include "tools/publish/ListRows.h"
#include "tools/publish/Manifest.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/SystemCrypto.h"
#include "update/Convert.h"
#include "update/CustomerFolderRules.h"
#include "update/FileForms.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"
#include "update/VersionFile.h"

namespace tolvane::publish {

namespace fs = std::filesystem;

namespace {

void CopyInto(const fs::path& from, const std::string& out, const std::string& serverPath) {
  // The first slash is dropped so that the path joins below the output folder instead of replacing
  // it.
  const fs::path to = fs::path(out) / CollapseSlashes(serverPath).substr(1);
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  // A copied file gets the present time, so the source's write time is carried over explicitly.
  fs::last_write_time(to, fs::last_write_time(from));
}

// What in `folder` differs from what its version file names; clients with release
// keys would refuse it.
std::vector<std::string> VersionFileMismatches(const fs::path& folder) {
  std::vector<std::string> problems;
  const fs::path versionPath = folder / update::kVersionFile;
  if (!fs::is_regular_file(versionPath)) return problems;
  const update::VersionFile file =
      update::ReadVersionFile(ReadFileBytes(versionPath.string()), FixedLocale());
  for (const update::VersionFileField& field : update::VersionFileFields()) {
    const std::optional<update::VouchedFile>* vouched = field.vouched(file);
    if (vouched == nullptr || !*vouched) continue;
    const fs::path path = folder / (*vouched)->name;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
      problems.push_back(path.string() + ": named by " + update::kVersionFile +
                         ", not in the folder");
    } else if (static_cast<std::int64_t>(size) != (*vouched)->size ||
               FileSha256(path.string()) != (*vouched)->digest) {
      problems.push_back(path.string() + ": not the one " + update::kVersionFile + " names");
    }
  }
  return problems;
}

void ThrowIfAny(const std::vector<std::string>& problems, const std::string& headline) {
  if (problems.empty()) return;
  std::string message = headline;
  for (const std::string& p : problems) message += "\n  " + p;
  throw PublishError(message);
}

// One staging: the release, the list, where the files go, and the upload steps
// filled as the files are laid out.
class Staging {
 public:
  explicit Staging(const StageOptions& options)
      : options_(options),
        list_(ReadListRows(ReadFileBytes(options.list))),
        signedList_(fs::exists(update::SignatureName(options.list))) {}

  StagedRelease Run() {
    if (fs::exists(options_.out) && !fs::is_empty(options_.out)) {
      throw PublishError(options_.out + ": exists and is not empty");
    }
    StageListedFiles();
    StageSmallerForms();
    for (const std::string& code : CustomerCodes()) StageCustomerFolder(code);
    StageList();
    for (UploadStep* step : {&files_, &forms_, &customerFiles_, &nextBuilds_, &versions_, &last_}) {
      if (!step->serverPaths.empty()) staged_.order.push_back(*step);
    }
    return staged_;
  }

 private:
  std::string Utf8(const std::string& bytes) const {
    if (options_.namesAsServed) return bytes;
    const auto text = ToUtf8(bytes, options_.codePage);
    if (!text) {
      throw PublishError("'" + bytes + "' is not text of code page " +
                         std::to_string(options_.codePage));
    }
    return *text;
  }

  // Copies `from` to `serverPath` once; false when it is there already.
  bool Lay(const fs::path& from, const std::string& serverPath) {
    if (!copied_.insert(CollapseSlashes(serverPath)).second) return false;
    CopyInto(from, options_.out, serverPath);
    return true;
  }

  // Each listed file, checked against its row, under its server path.
  void StageListedFiles() {
    std::vector<std::string> problems;
    for (const ListRow& row : list_.rows) {
      const std::string serverPath = row.serverFolder + row.fields.name;
      if (copied_.count(CollapseSlashes(serverPath)) != 0) continue;
      const fs::path source = fs::path(options_.release) / Utf8(serverPath).substr(1);
      std::error_code ec;
      const auto size = fs::file_size(source, ec);
      if (ec) {
        problems.push_back(Utf8(serverPath) + ": not in the release folder");
      } else if (std::to_string(size) != update::Trim(row.fields.size)) {
        problems.push_back(Utf8(serverPath) + ": " + std::to_string(size) +
                           " bytes, the list says " + row.fields.size);
      } else if (row.sha256 && FileSha256(source.string()) != *row.sha256) {
        problems.push_back(Utf8(serverPath) + ": its SHA-256 is not the listed one");
      } else if (Lay(source, serverPath)) {
        files_.serverPaths.push_back(serverPath);
      }
    }
    ThrowIfAny(problems, "the release folder does not match the list (run gen again):");
  }

  // Each row's compressed file and patches, from the forms gen made
  // (RELEASE.deltas/forms/, the server's tree), or beside their files where the
  // release is one staged before (promote, rollback), checked against their lines.
  // They go up before the list that names them; a client that finds one missing or
  // wrong falls back to the whole file, but a release is staged as it was listed.
  void StageSmallerForms() {
    std::vector<std::string> problems;
    const fs::path folder = DeltaFormsFolder(options_.release);
    const auto stage = [&](const std::string& serverPath, std::int64_t size,
                           const platform::Sha256Digest& digest) {
      fs::path source = folder / Utf8(serverPath).substr(1);
      const fs::path beside = fs::path(options_.release) / Utf8(serverPath).substr(1);
      if (!fs::exists(source) && fs::exists(beside)) source = beside;
      std::error_code ec;
      const auto found = fs::file_size(source, ec);
      if (ec) {
        problems.push_back(Utf8(serverPath) + ": not in " + folder.string());
      } else if (static_cast<std::int64_t>(found) != size) {
        problems.push_back(Utf8(serverPath) + ": " + std::to_string(found) +
                           " bytes, the list says " + std::to_string(size));
      } else if (FileSha256(source.string()) != digest) {
        problems.push_back(Utf8(serverPath) + ": its SHA-256 is not the listed one");
      } else if (Lay(source, serverPath)) {
        forms_.serverPaths.push_back(serverPath);
      }
    };
    for (const ListRow& row : list_.rows) {
      if (row.compressed) {
        stage(row.serverFolder + update::CompressedName(row.fields.name), row.compressed->size,
              row.compressed->digest);
      }
      for (const update::PatchForm& patch : row.patches) {
        stage(row.serverFolder + update::PatchName(row.fields.name, patch.baseDigest), patch.size,
              patch.digest);
      }
    }
    ThrowIfAny(problems, "the smaller forms do not match the list (run gen again):");
  }

  std::vector<std::string> CustomerCodes() {
    std::vector<std::string> codes = options_.companies;
    if (codes.empty()) codes = ReleaseCustomerCodes(options_.release);
    if (codes.empty()) {
      staged_.warnings.push_back(ReleaseCustomerFolder(options_.release, "") +
                                 ": no customer folder: clients get no stop flag, no logo and "
                                 "no self-update");
    }
    return codes;
  }

  // A customer folder, from its one place in the release to every place clients
  // look, each file at its upload step.
  void StageCustomerFolder(const std::string& code) {
    const fs::path folder = ReleaseCustomerFolder(options_.release, code);
    if (!fs::is_directory(folder))
      throw PublishError(folder.string() + ": no such customer folder");
    std::vector<fs::path> entries;
    std::vector<std::string> logos;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      entries.push_back(entry.path());
      const std::string name = entry.path().filename().string();
      if (std::count(update::kLogoFiles.begin(), update::kLogoFiles.end(), name) > 0) {
        logos.push_back(name);
      }
    }
    std::sort(entries.begin(), entries.end());
    std::sort(logos.begin(), logos.end());
    std::vector<std::string> problems = VersionFileMismatches(folder);
    if (const auto several = update::SeveralLogoKinds(folder.string(), logos)) {
      problems.push_back(*several);
    }
    ThrowIfAny(problems, "a customer folder does not match its version file (run gen again):");
    if (signedList_ && !fs::exists(folder / update::SignatureName(update::kVersionFile))) {
      staged_.warnings.push_back(folder.string() + ": no " +
                                 update::SignatureName(update::kVersionFile) +
                                 " beside a signed list: clients with release keys take no next "
                                 "build, logo or stop flag from it (gen --key writes it)");
    }
    const auto codeBytes = FromUtf8(code, options_.codePage);
    if (!codeBytes) throw PublishError(code + ": not representable in the clients' code page");
    for (const CustomerPlace& place : CustomerPlaces(RowFolders(list_), *codeBytes)) {
      for (const fs::path& entry : entries) {
        const std::string name = entry.filename().string();
        const std::string serverPath = place.path + "/" + name;
        if (Lay(entry, serverPath)) StepOf(name).serverPaths.push_back(CollapseSlashes(serverPath));
      }
    }
  }

  // The version file and its signature vouch for the rest: they go up last; the
  // files a version-file field vouches for go at that field's step.
  UploadStep& StepOf(const std::string& customerFile) {
    if (customerFile == update::kVersionFile ||
        customerFile == update::SignatureName(update::kVersionFile)) {
      return versions_;
    }
    const auto step = update::UploadStepOf(customerFile);
    return step == update::CustomerUploadStep::kNextBuildStep ? nextBuilds_ : customerFiles_;
  }

  // The list, its signature and its manifest, last.
  void StageList() {
    if (!options_.manifest.empty()) last_.title = "last: the list, its signature and its manifest";
    const std::string listPath =
        std::string(update::kServerProductFolder) + "/" + update::kServerUpgradeList;
    // The notes go up with the list, so that the notes verify shows are this list's.
    if (!options_.notes.empty()) {
      CopyInto(options_.notes, options_.out, NotesBeside(listPath));
      last_.serverPaths.push_back(NotesBeside(listPath));
    }
    // The manifest beside the list tells verify how the live list is written; it
    // goes up with the list, renamed into place just before it.
    if (!options_.manifest.empty()) {
      CopyInto(options_.manifest, options_.out, ManifestBeside(listPath));
      last_.serverPaths.push_back(ManifestBeside(listPath));
    }
    CopyInto(options_.list, options_.out, listPath);
    last_.serverPaths.push_back(listPath);
    const std::string signature = update::SignatureName(options_.list);
    if (signedList_) {
      CopyInto(signature, options_.out, update::SignatureName(listPath));
      last_.serverPaths.push_back(update::SignatureName(listPath));
    } else if (!list_.serial.empty()) {
      staged_.warnings.push_back(signature + ": missing beside a list with a SERIAL line");
    }
  }

  const StageOptions& options_;
  const ListContent list_;
  const bool signedList_;
  StagedRelease staged_;
  std::set<std::string> copied_;
  UploadStep files_{"the files the list names", {}};
  UploadStep forms_{"their compressed files and patches", {}};
  UploadStep customerFiles_{"the other customer files (logo, stop flag)", {}};
  UploadStep nextBuilds_{"the next updater builds", {}};
  UploadStep versions_{"the version files and their signatures", {}, true};
  UploadStep last_{"last: the list and its signature", {}, true};
};

}  // namespace

StagedRelease StageRelease(const StageOptions& options) {
  // Laid out in a folder of its own beside OUT and renamed into place once whole:
  // a staging refused half-way leaves nothing that could be uploaded by mistake.
  if (fs::exists(options.out) && !fs::is_empty(options.out)) {
    throw PublishError(options.out + ": exists and is not empty (remove it, or stage elsewhere)");
  }
  fs::path out = fs::path(options.out).lexically_normal();
  if (!out.has_filename()) out = out.parent_path();
  StageOptions partial = options;
  partial.out = out.string() + ".partial";
  fs::remove_all(partial.out);
  try {
    StagedRelease staged = Staging(partial).Run();
    fs::remove(options.out);  // empty, when it is there
    fs::rename(partial.out, out);
    return staged;
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(partial.out, ignored);
    throw;
  }
}

std::string NotesBeside(const std::string& listPath) { return listPath + ".notes"; }

std::string LftpScript(const StagedRelease& staged, const std::string& out,
                       const std::string& under) {
  const std::string root = fs::absolute(out).lexically_normal().string();
  std::string script =
      "# Upload order that keeps clients safe: every file before the file that vouches for\n"
      "# it (the version files, then the list), those under temporary names renamed into place.\n"
      "# Use: lftp -u USER ftp://HOST -e 'source THIS_FILE; quit'\n"
      "set cmd:fail-exit yes\n";
  std::string made;
  for (const UploadStep& step : staged.order) {
    script += "# " + step.title + "\n";
    for (const std::string& path : step.serverPaths) {
      const std::string folder = under + path.substr(0, path.rfind('/') + 1);
      if (folder != made) script += "mkdir -p -f \"" + folder + "\"\n";
      made = folder;
      script += "put \"" + root + path + "\" -o \"" + under + path +
                (step.renamedIntoPlace ? ".new" : "") + "\"\n";
    }
    if (step.renamedIntoPlace) {
      for (const std::string& path : step.serverPaths) {
        script += "mv \"" + under + path + ".new\" \"" + under + path + "\"\n";
      }
    }
  }
  return script;
}

namespace {

// A word for sh, whatever bytes it holds: in single quotes, each quote spelled '\''.
std::string ShellWord(const std::string& text) {
  std::string word = "'";
  // For example, it's becomes 'it'\''s': the quoted word closes, an escaped quote follows, and
  // quoting opens again.
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace

// Writes the same steps for a plain copy command. There is no renaming here, so protection rests
// on the order and on `set -e`, which stops at the first failed copy before later files are sent.
// $UPLOAD is left unquoted in up() so that a command such as "aws s3 cp" splits into words.
std::string WebUploadScript(const StagedRelease& staged, const std::string& out) {
  const std::string root = fs::absolute(out).lexically_normal().string();
  std::string script =
      "#!/bin/sh\n"
      "# Uploads a staged release to a web server's folder or an object store, in the\n"
      "# order that keeps clients safe: every file before the file that vouches for it\n"
      "# (the version files, then the list), each signature right after its file.\n"
      "# Use: UPLOAD=COMMAND sh THIS_FILE DESTINATION\n"
      "#   UPLOAD='install -D -m 644' sh THIS_FILE /var/www/updates     (a web root)\n"
      "#   UPLOAD='aws s3 cp' sh THIS_FILE s3://bucket/updates           (an object store)\n"
      "# COMMAND is called as COMMAND SOURCE DESTINATION/PATH for each file.\n"
      "set -eu\n"
      "dest=${1:?give the destination}\n"
      ": \"${UPLOAD:?set UPLOAD to the copy command}\"\n"
      "up() { $UPLOAD \"$1\" \"$dest$2\"; }\n";
  for (const UploadStep& step : staged.order) {
    script += "# " + step.title + "\n";
    for (const std::string& path : step.serverPaths) {
      // The server path begins with a slash, so it can follow the destination directly:
      // "/var/www/updates" and "/Tessaline/a" give "/var/www/updates/Tessaline/a".
      script += "up " + ShellWord(root + path) + " " + ShellWord(path) + "\n";
    }
  }
  return script;
}

}  // namespace tolvane::publish
