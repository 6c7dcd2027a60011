#pragma once
// The system's cryptography as the program itself uses it (OpenSSL's libcrypto
// here, CNG on Windows): SHA-256 of files and the release signature check.

#include <memory>
#include <string>
#include <vector>

#include "platform/ReleaseSignature.h"

namespace tolvane::publish {

// The program's own signature check, under these keys (none: hashing only).
std::unique_ptr<platform::ReleaseSignature> SystemSignature(std::vector<platform::ReleaseKey> keys);

// The SHA-256 digest of a file's bytes; PublishError naming the file when it
// cannot be read.
platform::Sha256Digest FileSha256(const std::string& path);
platform::Sha256Digest BytesSha256(const std::string& bytes);

// 64 lower-case hexadecimal digits.
std::string HexDigest(const platform::Sha256Digest& digest);

}  // namespace tolvane::publish
