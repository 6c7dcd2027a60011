/*
 * Builds a customer folder's version file from what the folder holds, then writes it with or
 * without a signature. The two steps share one CustomerVersionFile: making reads the next build,
 * logos, stop flag and previous version file, fills the record, turns it into text and collects
 * warnings, and writes nothing to disk. Writing takes that same text, signs and checks it when a
 * key is given, stores it and records whether it was signed. A build or logo outside the clients'
 * limits stops the work with PublishError. Further helpers find a release's customer folders and
 * sum up a result in one line.
 */
#include "tools/publish/CustomerVersionFile.h"

#include <algorithm>
#include <filesystem>

#include "tools/publish/FileIo.h"
#include "tools/publish/FixedLocale.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/Rails.h"
#include "tools/publish/ReleaseKey.h"
#include "tools/publish/SystemCrypto.h"
#include "update/CustomerFolderRules.h"
#include "update/Places.h"
#include "update/ProgramVersion.h"
#include "update/ReleaseCheck.h"
#include "update/SignedKind.h"

namespace tolvane::publish {

namespace fs = std::filesystem;

namespace {

// A file of the folder within the clients' bound, whole; nothing when the folder
// has no such file.
std::optional<std::string> ReadBounded(const fs::path& path, std::int64_t bound,
                                       const std::string& what) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  // The error code has to be looked at before the size. A failed file_size gives the largest
  // unsigned value, which the cast turns into -1, and -1 would pass both the empty check and the
  // bound check.
  const auto size = static_cast<std::int64_t>(fs::file_size(path, ec));
  if (ec) throw PublishError(path.string() + ": cannot be read");
  if (size == 0) throw PublishError(path.string() + ": empty; clients take no empty " + what);
  if (size > bound) {
    throw PublishError(path.string() + ": " + std::to_string(size) + " bytes; clients fetch a " +
                       what + " of at most " + std::to_string(bound) + " bytes");
  }
  return ReadFileBytes(path.string());
}

update::VouchedFile Vouched(const std::string& name, const std::string& bytes) {
  return {name, static_cast<std::int64_t>(bytes.size()), BytesSha256(bytes)};
}

// Versions compare byte by byte; text clients might read in another code page, or
// blanks and line breaks that the file's lines would lose, could never match.
bool IsComparableVersion(const std::string& version) {
  return !version.empty() &&
         std::all_of(version.begin(), version.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

}  // namespace

CustomerVersionFile MakeCustomerVersionFile(const std::string& folder, std::optional<bool> stopFlag,
                                            std::uint64_t serial) {
  const fs::path dir(folder);
  if (!fs::is_directory(dir)) throw PublishError(folder + ": no such customer folder");
  CustomerVersionFile made;
  made.folder = folder;

  const fs::path nextBuildPath = dir / update::kNextBuild;
  if (const auto bytes = ReadBounded(nextBuildPath, update::kMaxNextBuildSize, "next build")) {
    // The version is read from the same bytes that are hashed below, so version, size and digest
    // describe one content even if the file is replaced during the run. Without a next build,
    // version stays empty and nextBuild unset.
    const std::optional<std::string> version = update::ReadProgramVersion(*bytes);
    if (!version) {
      throw PublishError(nextBuildPath.string() +
                         ": no version resource naming a ProductVersion; clients with release "
                         "keys check that the next build says the version they were offered");
    }
    if (!IsComparableVersion(*version)) {
      throw PublishError(nextBuildPath.string() + ": its ProductVersion '" + *version +
                         "' is not printable ASCII without blanks; clients compare versions "
                         "byte by byte");
    }
    made.file.version = *version;
    made.file.nextBuild = Vouched(update::kNextBuild, *bytes);
  }
  if (fs::exists(update::SignatureName(nextBuildPath.string()))) {
    made.warnings.push_back(update::SignatureName(nextBuildPath.string()) +
                            ": no longer read; the signed version file vouches for the next "
                            "build (remove it)");
  }

  std::vector<std::string> logos;
  for (const std::string& logo : update::kLogoFiles) {
    const auto bytes = ReadBounded(dir / logo, update::kMaxLogoSize, "logo");
    if (!bytes) continue;
    logos.push_back(logo);
    // Asked after each logo found, so a second kind throws before it could replace the first one's
    // entry.
    if (const auto several = update::SeveralLogoKinds(folder, logos)) throw PublishError(*several);
    made.file.logo = Vouched(logo, *bytes);
  }

  std::error_code ec;
  const fs::path stopFile = dir / update::kStopFlagFile;
  // An empty stop file counts as off, the same as no file at all.
  const bool stopFileSet = fs::is_regular_file(stopFile, ec) && fs::file_size(stopFile, ec) > 0;
  made.file.stopFlag = stopFlag.value_or(stopFileSet);
  // The two can differ only when the caller passed `stopFlag`; otherwise the flag was just taken
  // from the file.
  if (made.file.stopFlag != stopFileSet) {
    made.warnings.push_back(folder + ": the stop flag is " + (made.file.stopFlag ? "set" : "off") +
                            " in the version file but " + (stopFileSet ? "set" : "off") + " by " +
                            update::kStopFlagFile + ", which clients without release keys read");
  }

  // Whose folder it is: the code clients of that customer look under.
  const fs::path place = fs::path(folder).lexically_normal();
  // A path with a trailing slash has an empty filename: "rel/CompanyCode/abc/" is reduced to
  // "rel/CompanyCode/abc" first, so that the code is "abc" and its parent's name can be compared.
  // Without this step the code would come out empty.
  const fs::path named = place.has_filename() ? place : place.parent_path();
  if (named.parent_path().filename() == update::kCustomerFolders) {
    made.file.customerCode = named.filename().string();
  } else {
    made.warnings.push_back(folder + ": not a " + update::kCustomerFolders +
                            "/<code> folder, so the version file names no customer; clients "
                            "with release keys take nothing from it");
  }
  // Serials start at 1. With `serial` 0 and no earlier file the result is 1; with an earlier file
  // at 7 it is 8; with `serial` 20 and an earlier 7 it stays 20.
  made.file.serial = std::max<std::uint64_t>(serial, 1);
  const fs::path old = dir / update::kVersionFile;
  if (fs::is_regular_file(old, ec)) {
    const update::VersionFile before =
        update::ReadVersionFile(ReadFileBytes(old.string()), FixedLocale());
    // The serial only goes up: clients refuse a file older than the last they took.
    made.file.serial = std::max(made.file.serial, before.serial + 1);
    RequireNewerVersion(before.version, made.file.version, nextBuildPath.string());
    // A changed version is worth a warning even when it is allowed, and this is also where a
    // folder that lost its next build shows up: the new version is then empty.
    if (!before.version.empty() && before.version != made.file.version) {
      made.warnings.push_back(
          old.string() + ": named " + before.version + "; now " +
          (made.file.version.empty() ? "no version (no next build)" : made.file.version) +
          ", the next build's own");
    }
  }

  made.text = update::WriteVersionFile(made.file);
  // Read back as clients read it: every field must come back as written.
  if (!update::SameVersionFile(update::ReadVersionFile(made.text, FixedLocale()), made.file)) {
    throw PublishError(folder + ": the version file does not read back as written");
  }

  return made;
}

void WriteCustomerVersionFile(CustomerVersionFile& made,
                              const std::optional<std::string>& privateKeyFile) {
  const std::string path = (fs::path(made.folder) / update::kVersionFile).string();
  std::string signature;
  // Only signing needs a customer code. An unsigned file without one may still be written, with
  // the warning that making it gave.
  if (privateKeyFile && made.file.customerCode.empty()) {
    throw PublishError(path + ": names no customer (make it in a " +
                       std::string(update::kCustomerFolders) +
                       "/<code> folder): clients with release keys would take nothing from it");
  }
  if (privateKeyFile) {
    signature = SignWithPrivateKey(*privateKeyFile, update::SignedKind::kCustomerFolder, made.text);
    // The public point is computed from the private key, so the check needs no second key file.
    // The signature is tied to the kind as well as the text, and both must be the ones used for
    // signing.
    const auto check = SystemSignature({PublicPointOfPrivateKey(*privateKeyFile)});
    if (!VerifiesAs(update::SignedKind::kCustomerFolder, made.text, signature, *check)) {
      throw PublishError(path + ": the signature does not verify as clients check it");
    }
  }
  // Writing starts only here, after every check has passed, so a refused signature leaves the
  // folder's earlier files untouched.
  WriteFileBytes(path, made.text);
  if (privateKeyFile) {
    WriteFileBytes(update::SignatureName(path), signature);
  } else {
    // Removing a file that is not there is no error, so a first unsigned run passes here too.
    fs::remove(update::SignatureName(path));
  }
  made.signedFile = privateKeyFile.has_value();
}

std::vector<std::string> ReleaseCustomerCodes(const std::string& releaseRoot) {
  // The server folder's leading slash is cut off because fs::path's "/" operator drops the left
  // side when the right side is absolute; the release root would be lost.
  const fs::path customers = fs::path(releaseRoot) /
                             std::string(update::kServerProductFolder).substr(1) /
                             update::kCustomerFolders;
  std::vector<std::string> codes;
  std::error_code ec;
  if (!fs::is_directory(customers, ec)) return codes;
  for (const auto& entry : fs::directory_iterator(customers)) {
    if (entry.is_directory()) codes.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order; sorting makes the result the same on each run.
  std::sort(codes.begin(), codes.end());
  return codes;
}

std::string ReleaseCustomerFolder(const std::string& releaseRoot, const std::string& code) {
  return (fs::path(releaseRoot) / std::string(update::kServerProductFolder).substr(1) /
          update::kCustomerFolders / code)
      .string();
}

std::string DescribeVersionFile(const CustomerVersionFile& made) {
  const update::VersionFile& f = made.file;
  std::string text = (fs::path(made.folder) / update::kVersionFile).string() + ": ";
  if (f.nextBuild) {
    text += "next build " + f.version + " (" + std::to_string(f.nextBuild->size) + " bytes)";
  } else {
    text += "no next build";
  }
  // `signedFile` is set only by WriteCustomerVersionFile, so a record described before it is
  // written reads "not signed". A folder without a logo shows "-".
  text += ", logo " + (f.logo ? f.logo->name : std::string("-")) + ", stop flag " +
          (f.stopFlag ? "SET" : "off") + (made.signedFile ? ", signed" : ", not signed");
  return text;
}

}  // namespace tolvane::publish
