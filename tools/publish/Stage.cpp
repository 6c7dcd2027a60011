/*
 * Copies a release into an empty output folder laid out like the server, and works out a safe
 * upload order. StageRelease first checks and copies the files named by the list, then spreads the
 * customer folders over the places clients look, then adds the list itself. Problems are gathered
 * and thrown together after each of the first two stages; lesser matters become warnings. The
 * resulting steps, in order, are what LftpScript and WebUploadScript turn into scripts, so a
 * change of order in StageRelease changes both.
 */
#include "tools/publish/Stage.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "tools/publish/CodePage.h"
#include "tools/publish/CustomerPlaces.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/FixedLocale.h"
#include "tools/publish/ListRows.h"
#include "tools/publish/Manifest.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/SystemCrypto.h"
#include "update/Convert.h"
#include "update/CustomerFolder.h"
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

// Files a customer folder holds, by upload step: the logo and the rest, then the
// next build, then the version file and its signature, which vouch for both.
enum class CustomerStep { kOther, kNextBuild, kVersionFile };

// Decides by exact name; a name that is not recognised falls into the step for other customer
// files.
CustomerStep CustomerStepOf(const std::string& name) {
  if (name == update::kNextBuild) return CustomerStep::kNextBuild;
  if (name == update::kVersionFile || name == update::SignatureName(update::kVersionFile)) {
    return CustomerStep::kVersionFile;
  }
  return CustomerStep::kOther;
}

// What in `folder` differs from what its version file names; clients with release
// keys would refuse it.
std::vector<std::string> VersionFileMismatches(const fs::path& folder) {
  std::vector<std::string> problems;
  const fs::path versionPath = folder / update::kVersionFile;
  // Without a version file nothing is vouched for, so there is nothing to compare.
  if (!fs::is_regular_file(versionPath)) return problems;
  const update::VersionFile file =
      update::ReadVersionFile(ReadFileBytes(versionPath.string()), FixedLocale());
  // The loop runs over pointers to two optional entries: `!*vouched` means the version file names
  // no such file.
  for (const auto* vouched : {&file.nextBuild, &file.logo}) {
    if (!*vouched) continue;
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

}  // namespace

StagedRelease StageRelease(const StageOptions& options) {
  // Leftovers from an earlier run would mix with this release. A folder that does not exist yet is
  // accepted and made by the first copy.
  if (fs::exists(options.out) && !fs::is_empty(options.out)) {
    throw PublishError(options.out + ": exists and is not empty");
  }
  StagedRelease staged;
  const std::string listText = ReadFileBytes(options.list);
  const ListContent list = ReadListRows(listText);
  // Names in the list are bytes of the clients' code page, while the release folder holds UTF-8
  // names. This converts for looking up source files and for messages; staged names keep the
  // list's bytes. In code page 1252 "ü" is the byte FC in the staged name and C3 BC in the release
  // folder.
  const auto utf8 = [&](const std::string& bytes) {
    const auto text = ToUtf8(bytes, options.codePage);
    if (!text)
      throw PublishError("'" + bytes + "' is not text of code page " +
                         std::to_string(options.codePage));
    return *text;
  };

  UploadStep files{"the files the list names", {}};
  std::vector<std::string> problems;
  std::set<std::string> copied;
  for (const ListRow& row : list.rows) {
    const std::string serverPath = row.serverFolder + row.fields.name;
    // Several rows may name one server file, and "/a//b" and "/a/b" count as the same path. The
    // first row decides and later ones are skipped. The same set guards the customer files below,
    // so a path staged here is not overwritten there.
    if (!copied.insert(CollapseSlashes(serverPath)).second) continue;
    const fs::path source = fs::path(options.release) / utf8(serverPath).substr(1);
    std::error_code ec;
    const auto size = fs::file_size(source, ec);
    if (ec) {
      problems.push_back(utf8(serverPath) + ": not in the release folder");
      continue;
    }
    // The list's size is text and may carry padding: 1024 bytes on disk match a field of " 1024".
    // A mismatch skips the costlier hash.
    if (std::to_string(size) != update::Trim(row.fields.size)) {
      problems.push_back(utf8(serverPath) + ": " + std::to_string(size) + " bytes, the list says " +
                         row.fields.size);
      continue;
    }
    // A row without a hash is accepted on its size alone.
    if (row.sha256 && FileSha256(source.string()) != *row.sha256) {
      problems.push_back(utf8(serverPath) + ": its SHA-256 is not the listed one");
      continue;
    }
    CopyInto(source, options.out, serverPath);
    files.serverPaths.push_back(serverPath);
  }
  // Thrown after the loop, so that the publisher sees the full set of mismatches in one run.
  if (!problems.empty()) {
    std::string message = "the release folder does not match the list (run gen again):";
    for (const std::string& p : problems) message += "\n  " + p;
    throw PublishError(message);
  }

  // Customer folders, from their one place in the release to every place clients look.
  const fs::path customers = fs::path(options.release) /
                             std::string(update::kServerProductFolder).substr(1) /
                             update::kCustomerFolders;
  // Codes given in the options limit staging to those customers; otherwise each subfolder of the
  // customer folder is taken, sorted so that the result does not depend on directory order.
  std::vector<std::string> codes = options.companies;
  if (codes.empty() && fs::is_directory(customers)) {
    for (const auto& entry : fs::directory_iterator(customers)) {
      if (entry.is_directory()) codes.push_back(entry.path().filename().string());
    }
    std::sort(codes.begin(), codes.end());
  }
  if (codes.empty()) {
    staged.warnings.push_back(customers.string() +
                              ": no customer folder: clients get no stop "
                              "flag, no logo and no self-update");
  }
  UploadStep nextBuilds{"the next updater builds", {}};
  // The third value asks for upload under a temporary name and a rename, because clients act on a
  // version file as soon as they can read it.
  UploadStep versions{"the version files and their signatures", {}, true};
  UploadStep customerFiles{"the other customer files (logo, stop flag)", {}};
  // A signature file beside the list is what makes this a signed release; the customer checks and
  // the last step both rely on it.
  const bool signedList = fs::exists(update::SignatureName(options.list));
  for (const std::string& code : codes) {
    const fs::path folder = customers / code;
    if (!fs::is_directory(folder))
      throw PublishError(folder.string() + ": no such customer folder");
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file()) entries.push_back(entry.path());
    }
    // The sorted order carries over into the upload steps.
    std::sort(entries.begin(), entries.end());
    int logos = 0;
    for (const fs::path& entry : entries) {
      const std::string name = entry.filename().string();
      logos += std::count(update::kLogoFiles.begin(), update::kLogoFiles.end(), name) > 0 ? 1 : 0;
    }
    if (logos > 1) staged.warnings.push_back(folder.string() + ": several logo kinds; keep one");
    // `problems` is empty on entry to this loop, since the earlier check threw otherwise; it now
    // gathers mismatches over the customers.
    for (const std::string& p : VersionFileMismatches(folder)) problems.push_back(p);
    if (signedList && !fs::exists(folder / update::SignatureName(update::kVersionFile))) {
      staged.warnings.push_back(folder.string() + ": no " +
                                update::SignatureName(update::kVersionFile) +
                                " beside a signed list: clients with release keys take no next "
                                "build, logo or stop flag from it (gen --key writes it)");
    }
    // The folder name on disk is UTF-8, but the server path needs the clients' bytes. A code that
    // cannot be converted would give a path no client asks for, so it stops the run.
    const auto codeBytes = FromUtf8(code, options.codePage);
    if (!codeBytes) throw PublishError(code + ": not representable in the clients' code page");
    // One customer folder can go to several places, depending on the folders in the list's rows.
    // Places that lead to the same path are staged once.
    for (const CustomerPlace& place : CustomerPlaces(RowFolders(list), *codeBytes)) {
      for (const fs::path& entry : entries) {
        const std::string name = entry.filename().string();
        const std::string serverPath = place.path + "/" + name;
        if (!copied.insert(CollapseSlashes(serverPath)).second) continue;
        CopyInto(entry, options.out, serverPath);
        // The step follows from the file's name, so copies of one file in different places are
        // uploaded in the same step.
        const CustomerStep step = CustomerStepOf(name);
        (step == CustomerStep::kNextBuild     ? nextBuilds
         : step == CustomerStep::kVersionFile ? versions
                                              : customerFiles)
            .serverPaths.push_back(CollapseSlashes(serverPath));
      }
    }
  }

  if (!problems.empty()) {
    std::string message = "a customer folder does not match its version file (run gen again):";
    for (const std::string& p : problems) message += "\n  " + p;
    throw PublishError(message);
  }

  UploadStep last{options.manifest.empty() ? "last: the list and its signature"
                                           : "last: the list, its signature and its manifest",
                  {},
                  true};
  const std::string listPath =
      std::string(update::kServerProductFolder) + "/" + update::kServerUpgradeList;
  // The manifest beside the list tells verify how the live list is written; it
  // goes up with the list, renamed into place just before it.
  if (!options.manifest.empty()) {
    CopyInto(options.manifest, options.out, ManifestBeside(listPath));
    last.serverPaths.push_back(ManifestBeside(listPath));
  }
  // The list goes in after its manifest and before its signature, and the scripts keep this order
  // within the step.
  CopyInto(options.list, options.out, listPath);
  last.serverPaths.push_back(listPath);
  const std::string signature = update::SignatureName(options.list);
  if (signedList) {
    CopyInto(signature, options.out, update::SignatureName(listPath));
    last.serverPaths.push_back(update::SignatureName(listPath));
  } else if (!list.serial.empty()) {
    staged.warnings.push_back(signature + ": missing beside a list with a SERIAL line");
  }

  // Files come before whatever vouches for them: listed files, logos and stop flags, next builds,
  // version files, and the list at the end. If an upload breaks off midway, the old list is still
  // in force. Empty steps are left out, so the scripts have no bare headings.
  for (UploadStep* step : {&files, &customerFiles, &nextBuilds, &versions, &last}) {
    if (!step->serverPaths.empty()) staged.order.push_back(*step);
  }
  return staged;
}

std::string LftpScript(const StagedRelease& staged, const std::string& out) {
  // An absolute path lets the script run from another working folder.
  const std::string root = fs::absolute(out).lexically_normal().string();
  std::string script =
      "# Upload order that keeps clients safe: every file before the file that vouches for\n"
      "# it (the version files, then the list), those under temporary names renamed into place.\n"
      "# Use: lftp -u USER ftp://HOST -e 'source THIS_FILE; quit'\n"
      "set cmd:fail-exit yes\n";
  // Remembers the last folder, across steps too, so that mkdir is written when the folder changes
  // and not for each file. "/Tessaline/bin/a.exe" gives "/Tessaline/bin/".
  std::string made;
  for (const UploadStep& step : staged.order) {
    script += "# " + step.title + "\n";
    for (const std::string& path : step.serverPaths) {
      const std::string folder = path.substr(0, path.rfind('/') + 1);
      if (folder != made) script += "mkdir -p -f \"" + folder + "\"\n";
      made = folder;
      // In a renamed step, "/x/list" is sent as "/x/list.new", so a client cannot read a half-sent
      // file under the real name.
      script += "put \"" + root + path + "\" -o \"" + path + (step.renamedIntoPlace ? ".new" : "") +
                "\"\n";
    }
    // Renames wait until the step's uploads are done, which keeps the time during which a file and
    // its signature disagree short. With fail-exit set, a failed put ends the script before they
    // start.
    if (step.renamedIntoPlace) {
      for (const std::string& path : step.serverPaths) {
        script += "mv \"" + path + ".new\" \"" + path + "\"\n";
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
