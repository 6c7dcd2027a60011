/*
 * Prepares a signing request for a release and later signs the files that the request names.
 * MakeSigningRequest records the kind, relative path and SHA-256 of the list and the version
 * files, and WriteOrClearSigningRequest stores the result or removes an old one.
 * SignRequestedFiles reads that request back, compares the key, then checks, signs and verifies
 * file by file in memory. Signatures reach the disk only after the whole loop has passed, so a bad
 * file leaves none behind.
 */
#include "tools/publish/OfflineSigning.h"

#include <filesystem>

#include "tools/publish/FileIo.h"
#include "tools/publish/FixedLocale.h"
#include "tools/publish/KeyFingerprint.h"
#include "tools/publish/ListRows.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/ReleaseKey.h"
#include "tools/publish/SystemCrypto.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"
#include "update/VersionFile.h"

namespace tolvane::publish {

namespace fs = std::filesystem;

namespace {

// `path` below `root`, "/"-separated; nothing when it is not below it.
std::optional<std::string> RelativeBelow(const std::string& root, const std::string& path) {
  // weakly_canonical also accepts paths that do not exist yet, which matters because the request
  // is made before the list is written. With root /out/rel, /out/rel/a/list.txt gives a/list.txt,
  // while /out/b.txt gives ../b.txt and is refused by its first part.
  const fs::path relative =
      fs::weakly_canonical(path).lexically_relative(fs::weakly_canonical(root));
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  return relative.generic_string();
}

// One line for the signer, read from the very bytes being signed; a single row gives "1 file".
std::string AboutList(const std::string& text) {
  const ListContent list = ReadListRows(text);
  return "SERIAL " + (list.serial.empty() ? std::string("none") : list.serial) + ", " +
         std::to_string(list.rows.size()) + (list.rows.size() == 1 ? " file" : " files");
}

// The version is shown only when the file announces a next build; otherwise the text says "none".
std::string AboutVersionFile(const std::string& text) {
  const update::VersionFile file = update::ReadVersionFile(text, FixedLocale());
  return "for customer " + (file.customerCode.empty() ? std::string("none") : file.customerCode) +
         ", Serial " + std::to_string(file.serial) + ", next build " +
         (file.nextBuild ? file.version : std::string("none")) + ", logo " +
         (file.logo ? file.logo->name : std::string("none")) + ", stop flag " +
         (file.stopFlag ? "SET" : "off");
}

}  // namespace

platform::ReleaseKey OfflineSigningKey(const std::string& publicKeyFile) {
  const std::vector<platform::ReleaseKey> keys = ReadPublicKeys(publicKeyFile);
  // A file with no key fails here as well, with the count 0 in the message.
  if (keys.size() != 1) {
    throw PublishError(publicKeyFile + ": holds " + std::to_string(keys.size()) +
                       " public keys; give the .pub.pem of the one key you sign with");
  }
  return keys.front();
}

SigningRequest MakeSigningRequest(const std::string& releaseRoot, const std::string& listPath,
                                  const std::string& listText,
                                  const std::vector<CustomerVersionFile>& versionFiles,
                                  const platform::ReleaseKey& key) {
  SigningRequest request;
  request.key = key;
  const auto listBelow = RelativeBelow(releaseRoot, listPath);
  if (!listBelow) {
    throw PublishError(listPath + ": outside the release folder; with --sign-offline the list " +
                       "stays in it, where the signing request names it");
  }
  // The digest is taken from the text in memory, so what is written to disk later must be byte for
  // byte the same or signing refuses it.
  request.items.push_back({update::SignedKind::kUpgradeList, *listBelow, BytesSha256(listText)});
  for (const CustomerVersionFile& made : versionFiles) {
    const std::string path = (fs::path(made.folder) / update::kVersionFile).string();
    if (made.file.customerCode.empty()) {
      throw PublishError(path + ": names no customer (make it in a " +
                         std::string(update::kCustomerFolders) +
                         "/<code> folder): clients with release keys would take nothing from it");
    }
    request.items.push_back({update::SignedKind::kCustomerFolder, *RelativeBelow(releaseRoot, path),
                             BytesSha256(made.text)});
  }
  return request;
}

void WriteOrClearSigningRequest(const std::string& releaseRoot,
                                const std::optional<SigningRequest>& request) {
  const std::string path = SigningRequestPath(releaseRoot);
  if (request) {
    WriteFileBytes(path, SigningRequestText(*request));
  } else {
    // Removing a request that does not exist is no error; a removal that really fails throws.
    fs::remove(path);
  }
}

std::vector<SignedFile> SignRequestedFiles(const std::string& requestFile,
                                           const std::string& privateKeyFile) {
  const SigningRequest request = ParseSigningRequest(ReadFileBytes(requestFile), requestFile);
  // The public point is derived from the private key, so a wrong key is found before any listed
  // file is opened.
  const platform::ReleaseKey point = PublicPointOfPrivateKey(privateKeyFile);
  if (point != request.key) {
    throw PublishError(privateKeyFile + ": not the release key " + requestFile + " names (" +
                       ReleaseKeyFingerprint(request.key) + "); this key's is " +
                       ReleaseKeyFingerprint(point));
  }
  const auto check = SystemSignature({point});
  std::vector<SignedFile> signedFiles;
  std::vector<std::string> signatures;
  for (const SigningItem& item : request.items) {
    const std::string path = SigningItemHostPath(requestFile, item);
    // The name is compared exactly, before the file is read, because the signature is meant for a
    // file clients fetch under that one name.
    if (item.kind == update::SignedKind::kCustomerFolder &&
        fs::path(path).filename() != update::kVersionFile) {
      throw PublishError(path + ": named as a version file, which is always " +
                         std::string(update::kVersionFile));
    }
    // Read once: the same buffer is hashed, signed, verified and described, so a change on disk in
    // between cannot slip into the signature.
    const std::string bytes = ReadFileBytes(path);
    if (BytesSha256(bytes) != item.sha256) {
      throw PublishError(path + ": not the file gen wrote (its SHA-256 differs from the " +
                         "request's); copy the release again or run gen again");
    }
    std::string signature = SignWithPrivateKey(privateKeyFile, item.kind, bytes);
    // Verified against the signer's own public point and with the item's kind, so a signature made
    // for the wrong kind is caught here.
    if (!VerifiesAs(item.kind, bytes, signature, *check)) {
      throw PublishError(path + ": the signature does not verify as clients check it");
    }
    const bool isList = item.kind == update::SignedKind::kUpgradeList;
    signedFiles.push_back({path, KindWords(item.kind), update::Sha256Hex(item.sha256),
                           isList ? AboutList(bytes) : AboutVersionFile(bytes)});
    // Kept in step with signedFiles: entry i of both belongs to the same file, which the writing
    // loop below relies on.
    signatures.push_back(std::move(signature));
  }
  // Every file checked and signed before the first signature is written.
  for (std::size_t i = 0; i < signedFiles.size(); ++i) {
    WriteFileBytes(update::SignatureName(signedFiles[i].hostPath), signatures[i]);
  }
  return signedFiles;
}

}  // namespace tolvane::publish
