#pragma once
// A new release key pair, made by OpenSSL's libcrypto and written once: the
// private half is readable by its owner only from the moment its file exists, and
// an existing key file is never replaced.

#include <string>

namespace tolvane::publish {

// Makes an ECDSA P-256 (prime256v1) key pair and writes the private key as PEM
// (PKCS#8, unencrypted, as `openssl genpkey` writes it) to `privateFile`, created
// with mode 0600, and the public key as PEM (SubjectPublicKeyInfo, as
// `openssl ec -pubout` writes it) to `publicFile`, created with mode 0644 (less
// what the umask takes). Gives the public key's fingerprint: the SHA-256 of its
// DER SubjectPublicKeyInfo in lowercase hex, as
// `openssl pkey -pubin -in FILE -outform DER | sha256sum` prints it. PublishError
// when either file exists (nothing is written then) or writing fails (neither file
// is left).
std::string WriteNewKeyPair(const std::string& privateFile, const std::string& publicFile);

}  // namespace tolvane::publish
