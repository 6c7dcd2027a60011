// gen: the upgrade list of a release folder, its signature and its manifest, and
// each customer folder's version file (signed, with a key).

#include <cstdio>
#include <filesystem>

#include "tools/publish/Arguments.h"
#include "tools/publish/ClientLocale.h"
#include "tools/publish/Commands.h"
#include "tools/publish/CustomerPlaces.h"
#include "tools/publish/CustomerVersionFile.h"
#include "tools/publish/DeltaForms.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/FolderMapping.h"
#include "tools/publish/KeyFingerprint.h"
#include "tools/publish/ListLint.h"
#include "tools/publish/ListWriter.h"
#include "tools/publish/OfflineSigning.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/Rails.h"
#include "tools/publish/Subcommands.h"
#include "tools/publish/ReleaseKey.h"
#include "tools/publish/ReleaseScan.h"
#include "tools/publish/SystemCrypto.h"
#include "tools/publish/ZoneClock.h"
#include "update/ReleaseCheck.h"

namespace tolvane::publish {

// Settles the signing mode and the serial, builds the list from the mapping and the scanned
// folders, adds the delta lines, and only then lints, digests and signs the text, since each of
// these must see the final bytes. List, signature, manifest, version files and signing request are
// written after that. A refusal leaves by exception; 0 is returned when all steps are done.
int GenCommand(const CommandArgs& commandArgs) {
  const Arguments args = ArgumentsFor("gen", commandArgs);
  args.ExpectPositional(2, 2);
  const std::string release = args.Positional()[0];
  const std::string mappingFile = args.Positional()[1];
  const ZoneClock zone(args.Required("tz"));
  const ClientLocale locale = ClientLocaleFrom(args);
  const auto key = args.Value("key");
  // Signed later, where the private key is: the digests now, the signatures by `sign`.
  const auto offlineKeyFile = args.Value("sign-offline");
  if (key && offlineKeyFile) {
    throw UsageError("--key signs here and --sign-offline leaves the signing to sign: give one");
  }
  // Both ways of signing need the same list, with digests and a serial; only the moment of signing
  // differs.
  const bool keyed = key || offlineKeyFile;
  std::optional<std::uint64_t> givenSerial;
  if (const auto serial = args.Value("serial")) {
    givenSerial = update::ParseSerial(*serial);
    if (!givenSerial) {
      throw PublishError(
          "--serial must be a decimal number of up to 19 digits, as clients read it");
    }
  }

  const std::string listPath = args.Value("out").value_or(ReleaseListPath(release));
  // Derived from the list's path, so --out moves the manifest too unless --manifest is given.
  const std::string manifestPath = args.Value("manifest").value_or(ManifestBeside(listPath));
  // The list gen wrote last: its serial and signing are what clients last saw.
  const PreviousList previous = ReadPreviousList(listPath, manifestPath);
  if (previous.isSigned) {
    RequireSigning(keyed, "the previous release (" + manifestPath + ") was signed",
                   args.Flag("unsigned"));
  }
  std::optional<std::string> serial;
  // An unsigned list gets a serial only when --serial gives one. With a previous serial of 41,
  // --serial 41 keeps 41, while another value, or none, goes through NextSerial. A previous serial
  // of 0 stands for no number, so it is not treated as a repeat.
  if (keyed || givenSerial) {
    // The same serial again is taken only for the same list (checked below).
    serial = std::to_string(
        givenSerial && *givenSerial == previous.serial && previous.serial != 0
            ? previous.serial
            : NextSerial(givenSerial, previous.serial, "the previous list " + listPath));
  }

  const FolderMapping mapping = ParseFolderMapping(ReadFileBytes(mappingFile), mappingFile);
  RequireInsideProduct(mapping, mappingFile, args.Flag("outside-product"));
  const std::vector<ReleaseFolder> folders = ScanRelease(release, mapping);
  ListOptions options;
  options.timeFormat = locale.format;
  options.codePage = locale.codePage;
  options.serial = serial;
  options.digests = keyed;
  GeneratedList list = GenerateList(folders, mapping, zone, options);
  // Each changed file's compressed form and patches, their lines before its row.
  std::vector<std::string> hostPaths;
  // AddDeltaForms takes these paths in the order of the manifest's entries, so the outer loop
  // follows the manifest. Each entry must find exactly one file: a path matched by none or by two
  // would shift all the later ones.
  for (const ManifestEntry& entry : list.manifest) {
    for (const ReleaseFolder& folder : folders) {
      for (const ReleaseFile& file : folder.files) {
        if (folder.mapped.serverFolder + file.name == entry.serverPath) {
          hostPaths.push_back(file.hostPath);
        }
      }
    }
  }
  list.text = AddDeltaForms(release, list.text, list.manifest, hostPaths, list.warnings);
  // Repeating a serial with other content would give clients two different lists under one number.
  // The result of NextSerial is dropped: the call is there for its refusal.
  if (serial && previous.serial != 0 && *serial == std::to_string(previous.serial) &&
      list.text != previous.text) {
    NextSerial(previous.serial, previous.serial, "the previous list " + listPath);
  }
  // The whole list through the same checks as a hand-written one.
  std::vector<std::string> warnings = list.warnings;
  for (const Finding& finding : LintList(list.text, {locale.format.Words(), locale.codePage})) {
    const std::string text = "list line " + std::to_string(finding.line) + ": " + finding.message;
    if (finding.severity == Severity::kError) throw PublishError(text);
    warnings.push_back(text);
  }

  // How the list is written, for every later command that reads it.
  ListForm form;
  form.timeZone = zone.name();
  form.timeFormat = RecordOf(locale);
  form.codePage = locale.codePage;
  form.isSigned = keyed;
  // Taken after the last change to the text, so it is the digest of the bytes written to the list
  // file.
  form.listSha256 = HexDigest(BytesSha256(list.text));

  std::string signature;
  if (key) {
    signature = SignWithPrivateKey(*key, update::SignedKind::kUpgradeList, list.text);
    // Checked as a client checks it, before anything is written.
    const platform::ReleaseKey point = PublicPointOfPrivateKey(*key);
    // The check knows just this one public point, derived from the private key, so a signature
    // that passes belongs to the key whose fingerprint goes into the manifest.
    const auto check = SystemSignature({point});
    if (!VerifiesAs(update::SignedKind::kUpgradeList, list.text, signature, *check)) {
      throw PublishError("the signature does not verify as clients check it");
    }
    form.releaseKeySha256 = ReleaseKeyFingerprint(point);
  }
  std::optional<platform::ReleaseKey> offlineKey;
  // No signature is made in this mode: the key's fingerprint enters the manifest, and the key
  // itself is used for the signing request below.
  if (offlineKeyFile) {
    offlineKey = OfflineSigningKey(*offlineKeyFile);
    form.releaseKeySha256 = ReleaseKeyFingerprint(*offlineKey);
  }
  const std::string manifestText = ManifestText(list.manifest, form);

  // Every customer folder's version file made before anything is written: a
  // refused folder leaves the release as it was.
  std::vector<CustomerVersionFile> versionFiles;
  for (const std::string& code : ReleaseCustomerCodes(release)) {
    // Given the same serial as the list, or 0 when the list has none.
    versionFiles.push_back(MakeCustomerVersionFile(ReleaseCustomerFolder(release, code),
                                                   std::nullopt,
                                                   serial ? *update::ParseSerial(*serial) : 0));
    for (const std::string& w : versionFiles.back().warnings) warnings.push_back(w);
  }
  std::optional<SigningRequest> request;
  if (offlineKey) {
    request = MakeSigningRequest(release, listPath, list.text, versionFiles, *offlineKey);
  }

  // A folder named by --out that does not exist yet is made; an existing one is no error.
  std::filesystem::create_directories(std::filesystem::path(listPath).parent_path());
  WriteFileBytes(listPath, list.text);
  if (key) {
    WriteFileBytes(update::SignatureName(listPath), signature);
  } else {
    // A signature of an older list would not match this one.
    std::filesystem::remove(update::SignatureName(listPath));
  }
  WriteFileBytes(manifestPath, manifestText);
  for (CustomerVersionFile& made : versionFiles) WriteCustomerVersionFile(made, key);
  WriteOrClearSigningRequest(release, request);

  // Printed once the files are written, and to stderr, which keeps them apart from the report on
  // stdout.
  for (const std::string& warning : warnings) {
    std::fprintf(stderr, "warning: %s\n", warning.c_str());
  }
  std::printf("wrote %s: %zu files in %zu folders, stamps in %s, times as %s%s\n", listPath.c_str(),
              list.manifest.size(), folders.size(), zone.name().c_str(),
              DescribeLocale(locale).c_str(),
              key ? ", signed" : (offlineKey ? ", with digests, to be signed offline" : ""));
  if (key) std::printf("wrote %s\n", update::SignatureName(listPath).c_str());
  std::printf("wrote %s (records how the list is written: later commands need no format options)\n",
              manifestPath.c_str());
  for (const CustomerVersionFile& made : versionFiles) {
    std::printf("wrote %s\n", DescribeVersionFile(made).c_str());
  }
  if (request) {
    const std::string requestPath = SigningRequestPath(release);
    std::printf(
        "wrote %s: the %zu files to sign. On the offline machine, with the release folder:\n"
        "  tolvane-publish sign %s --key release-key.pem\n"
        "then copy the .sig files back beside their files and stage the release.\n",
        requestPath.c_str(), request->items.size(), requestPath.c_str());
  }

  std::vector<std::string> rowFolders;
  for (const ReleaseFolder& folder : folders) {
    // One entry for each file, so a folder repeats as often as it has files and an empty folder
    // does not appear.
    for (std::size_t i = 0; i < folder.files.size(); ++i) {
      rowFolders.push_back(folder.mapped.serverFolder);
    }
  }
  std::printf("clients look for their customer folder (CompanyCode/<code>/) at:\n");
  // "<code>" is printed as it stands, so the paths are patterns to fill in with a customer's code.
  for (const CustomerPlace& place : CustomerPlaces(rowFolders, "<code>")) {
    std::printf("  %s   (%s)\n", place.path.c_str(), place.when.c_str());
  }
  return 0;
}

}  // namespace tolvane::publish
