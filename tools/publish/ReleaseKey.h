#pragma once
// The publisher's release key through OpenSSL's libcrypto: signing with the
// private half, reading the public half. Messages name the key file, never its
// content.

#include <string>
#include <vector>

#include "platform/ReleaseSignature.h"

namespace tolvane::publish {

// ECDSA P-256 over the SHA-256 of `data`, DER-encoded, as
// `openssl dgst -sha256 -sign KEY` writes it. PublishError when the file holds no
// P-256 private key or signing fails.
std::string SignWithPrivateKey(const std::string& privateKeyFile, const std::string& data);

// The public point of the private key in the file.
platform::ReleaseKey PublicPointOfPrivateKey(const std::string& privateKeyFile);

// Every P-256 public key in a PEM file, as its point. PublishError when the file
// holds a private key, no key, or a key of another kind.
std::vector<platform::ReleaseKey> ReadPublicKeys(const std::string& publicKeyFile);

}  // namespace tolvane::publish
