#pragma once
// The publisher's release key through OpenSSL's libcrypto: signing with the
// private half, reading the public half. Messages name the key file, never its
// content.

#include <string>
#include <vector>

#include "platform/ReleaseSignature.h"
#include "update/SignedKind.h"

namespace tolvane::publish {

// A release signature of this kind over `bytes`: ECDSA P-256 over the SHA-256 of
// the kind's line then `bytes` (update::SignedDigest), DER-encoded, as
// `{ printf '<kind line>'; cat FILE; } | openssl dgst -sha256 -sign KEY` writes it.
// PublishError when the file holds no P-256 private key or signing fails.
std::string SignWithPrivateKey(const std::string& privateKeyFile, update::SignedKind kind,
                               const std::string& bytes);

// The public point of the private key in the file.
platform::ReleaseKey PublicPointOfPrivateKey(const std::string& privateKeyFile);

// Every P-256 public key in a PEM file, as its point. PublishError when the file
// holds a private key, no key, or a key of another kind.
std::vector<platform::ReleaseKey> ReadPublicKeys(const std::string& publicKeyFile);

}  // namespace tolvane::publish
