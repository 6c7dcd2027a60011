/*
 * Gives the publishing tools the same hashing and signature code that the program uses, with the
 * platform's implementation chosen at compile time. Both digest functions go through a
 * SystemSignature made without keys, since hashing needs none, and turn a failed hash into
 * PublishError, so callers always get a whole digest.
 */
#include "tools/publish/SystemCrypto.h"

#include <cstdio>

#include "tools/publish/PublishError.h"
#include "update/ReleaseCheck.h"
#ifdef _WIN32
#include "platform/win32/Win32ReleaseSignature.h"
#else
#include "platform/openssl/OpenSslReleaseSignature.h"
#endif

namespace tolvane::publish {

std::unique_ptr<platform::ReleaseSignature> SystemSignature(
    std::vector<platform::ReleaseKey> keys) {
#ifdef _WIN32
  return std::make_unique<platform::Win32ReleaseSignature>(std::move(keys));
#else
  return std::make_unique<platform::OpenSslReleaseSignature>(std::move(keys));
#endif
}

bool VerifiesAs(update::SignedKind kind, const std::string& bytes,
                const std::optional<std::string>& signature,
                const platform::ReleaseSignature& keys) {
  return update::SignatureVerifies(update::SignedDigest(kind, bytes, keys), signature, keys);
}

platform::Sha256Digest FileSha256(const std::string& path) {
  // The signature object is gone after this statement, so the hash it returns has to stand on its
  // own.
  const auto hash = SystemSignature({})->NewSha256();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw PublishError(path + ": cannot be read");
  std::vector<char> block(1 << 20);
  std::size_t got = 0;
  // Reads blocks of 1 MiB, so a large file is never held in memory whole.
  while ((got = std::fread(block.data(), 1, block.size(), file)) > 0)
    hash->Update(block.data(), got);
  // fread returns 0 at the end of the file and on an error alike. ferror tells them apart and must
  // be asked before fclose; otherwise a partial read would pass as the digest of the whole file.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw PublishError(path + ": read error");
  const auto digest = hash->Finish();
  if (!digest) throw PublishError("the system's SHA-256 failed");
  return *digest;
}

platform::Sha256Digest BytesSha256(const std::string& bytes) {
  const auto digest = update::Sha256Of(bytes, *SystemSignature({}));
  if (!digest) throw PublishError("the system's SHA-256 failed");
  return *digest;
}

std::string HexDigest(const platform::Sha256Digest& digest) { return update::Sha256Hex(digest); }

}  // namespace tolvane::publish
