/*
 * Copies a staged release to a fresh folder, then rewrites in the copy only what a new serial or a
 * set of deletions changes: the list, the manifest's digest of that list, and the customer version
 * files. The renumbered list is built once in memory; the list file and the manifest's SHA-256
 * both come from that one string, so they agree. Signed files are written through WriteSigned,
 * which checks the signature first. Republish wraps RepublishInto, so a step may simply throw and
 * the half-made copy is removed.
 */
#include "tools/publish/Republish.h"

#include <algorithm>
#include <filesystem>

#include "tools/publish/CodePage.h"
#include "tools/publish/CustomerVersionFile.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/FixedLocale.h"
#include "tools/publish/ListRows.h"
#include "tools/publish/Manifest.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/Rails.h"
#include "tools/publish/ReleaseKey.h"
#include "tools/publish/ReleaseScan.h"
#include "tools/publish/SystemCrypto.h"
#include "update/ReleaseCheck.h"
#include "update/UpgradeList.h"
#include "update/Places.h"
#include "update/VersionFile.h"

namespace tolvane::publish {

namespace fs = std::filesystem;

namespace {

// The list's text with its SERIAL line (the first, as gen writes it) set to
// `serial` (kept as it is without one) and the DFILE rows right after it, before
// any folder's rows.
std::string RenumberedList(const std::string& text, const std::optional<std::uint64_t>& serial,
                           const std::vector<std::string>& deletionRows) {
  std::string rest = text;
  std::string head;
  const std::string serialWord = update::KeywordText(update::Keyword::kSerial);
  // Only a SERIAL line at the very start of the text counts; one further down stays among the
  // rows.
  if (rest.compare(0, serialWord.size() + 1, serialWord + " ") == 0) {
    const std::size_t end = rest.find('\n');
    // A list that is nothing but a SERIAL line without a line end is taken whole, which leaves
    // `rest` empty.
    const std::size_t cut = end == std::string::npos ? rest.size() : end + 1;
    head = rest.substr(0, cut);
    rest.erase(0, cut);
  }
  // With a serial the old line is replaced, or one is added where the list had none. Without a
  // serial `head` is still the old line, or empty, and the DFILE rows follow it.
  if (serial) head = update::ListLine(update::Keyword::kSerial, std::to_string(*serial)) + "\r\n";
  for (const std::string& row : deletionRows) head += row + "\r\n";
  return head + rest;
}

void WriteSigned(const std::string& path, const std::string& bytes, update::SignedKind kind,
                 const std::string& privateKey) {
  const std::string signature = SignWithPrivateKey(privateKey, kind, bytes);
  // The public point is derived from the same private key, and the check comes before either file
  // is written, so a signature that fails leaves the list or version file at `path` as it was.
  const auto check = SystemSignature({PublicPointOfPrivateKey(privateKey)});
  if (!VerifiesAs(kind, bytes, signature, *check)) {
    throw PublishError(path + ": the signature does not verify as clients check it");
  }
  WriteFileBytes(path, bytes);
  WriteFileBytes(update::SignatureName(path), signature);
}

Republished RepublishInto(const RepublishOptions& options) {
  Republished done;
  const std::string fromList = ReleaseListPath(options.from);
  if (!fs::is_regular_file(fromList)) {
    throw PublishError(fromList + ": no staged list there: nothing to publish again");
  }
  // Without an overwrite option this copy fails on files that already exist, so it relies on
  // Republish having emptied `out` first.
  fs::copy(options.from, options.out, fs::copy_options::recursive);
  done.list = ReleaseListPath(options.out);
  const std::string listText = ReadFileBytes(done.list);
  const ListContent content = ReadListRows(listText);
  done.fromSerial = SerialOfList(listText);
  done.files = content.rows.size();
  // Thrown after the copy was made: the catch in Republish is what clears it away.
  if (options.serial && !options.privateKey) {
    throw PublishError(
        "the release is published again under a new serial, which its signature covers: give "
        "the private key ([keys] private in the project)");
  }
  if (!options.serial && options.deletions.empty()) return done;  // the same unsigned release

  // The rows in the clients' code page, as the list holds its names.
  const std::string manifestPath = ManifestBeside(done.list);
  std::optional<Manifest> manifest;
  if (fs::is_regular_file(manifestPath)) {
    manifest = ParseManifest(ReadFileBytes(manifestPath), manifestPath);
  }
  // 1252 is used both when there is no manifest and when the manifest names no code page.
  const int codePage = manifest ? manifest->form.codePage.value_or(1252) : 1252;
  std::vector<std::string> rows;
  for (const std::string& path : options.deletions) {
    const auto bytes = FromUtf8(path, codePage);
    if (!bytes) throw PublishError(path + ": not representable in the clients' code page");
    rows.push_back(update::ListLine(update::Keyword::kDfile, *bytes));
  }
  const std::string renumbered = RenumberedList(listText, options.serial, rows);
  if (options.serial) {
    WriteSigned(done.list, renumbered, update::SignedKind::kUpgradeList, *options.privateKey);
  } else {
    WriteFileBytes(done.list, renumbered);
  }
  if (manifest) {
    // The manifest names the list it goes with: this one now.
    manifest->form.listSha256 = HexDigest(BytesSha256(renumbered));
    WriteFileBytes(manifestPath, ManifestText(manifest->entries, manifest->form));
  }

  // Each customer folder's version file: the same files, a serial above its old one
  // (clients take no version file older than the last they took).
  if (!options.serial) return done;
  for (const std::string& code : ReleaseCustomerCodes(options.out)) {
    const fs::path path = fs::path(ReleaseCustomerFolder(options.out, code)) / update::kVersionFile;
    // A customer folder without a version file is passed over; none is created for it.
    if (!fs::is_regular_file(path)) continue;
    update::VersionFile file = update::ReadVersionFile(ReadFileBytes(path.string()), FixedLocale());
    // With a new serial of 12, a file at 9 goes to 12, while a file already at 15 goes to 16.
    file.serial = std::max(*options.serial, file.serial + 1);
    WriteSigned(path.string(), update::WriteVersionFile(file), update::SignedKind::kCustomerFolder,
                *options.privateKey);
    done.versionFiles.push_back(path.string());
  }
  return done;
}

}  // namespace

Republished Republish(const RepublishOptions& options) {
  fs::remove_all(options.out);
  try {
    return RepublishInto(options);
  } catch (...) {
    std::error_code ignored;
    // The error code overload does not throw for a failed removal, so the caller gets the
    // exception that stopped the work.
    fs::remove_all(options.out, ignored);
    throw;
  }
}

}  // namespace tolvane::publish
