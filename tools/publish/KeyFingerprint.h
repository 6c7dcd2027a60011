#pragma once
// A release key's fingerprint: the SHA-256 of its public key in DER form
// (SubjectPublicKeyInfo, the point uncompressed) in lower-case hex, as keygen prints
// it and as `openssl pkey -pubin -in FILE -outform DER | sha256sum` gives it. It
// tells keys apart and gives nothing of the key.

#include <string>

#include "platform/ReleaseSignature.h"

namespace tolvane::publish {

std::string ReleaseKeyFingerprint(const platform::ReleaseKey& point);

}  // namespace tolvane::publish
