#pragma once
// The system's cryptography as the program itself uses it (OpenSSL's libcrypto
// here, CNG on Windows): SHA-256 of files and the release signature check.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ReleaseSignature.h"
#include "update/SignedKind.h"

namespace tolvane::publish {

// The program's own signature check, under these keys (none: hashing only).
std::unique_ptr<platform::ReleaseSignature> SystemSignature(std::vector<platform::ReleaseKey> keys);

// True when `signature` is a release signature of this kind over `bytes` under
// `keys`, checked as clients check it.
bool VerifiesAs(update::SignedKind kind, const std::string& bytes,
                const std::optional<std::string>& signature,
                const platform::ReleaseSignature& keys);

// The SHA-256 digest of a file's bytes; PublishError naming the file when it
// cannot be read.
platform::Sha256Digest FileSha256(const std::string& path);
platform::Sha256Digest BytesSha256(const std::string& bytes);

// 64 lower-case hexadecimal digits.
std::string HexDigest(const platform::Sha256Digest& digest);

}  // namespace tolvane::publish
