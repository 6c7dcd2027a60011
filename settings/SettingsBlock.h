#pragma once
// The settings block: RC4 under the SHA-1 digest of the settings passphrase over
// Name=Value lines, carried as one line of Base64 text.

#include <stdexcept>
#include <string>

namespace tolvane::settings {

// Key setup could not get the memory it needs.
class CipherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Deciphers a settings block. No check value exists: a wrong passphrase gives
// bytes that hold no setting. Raises CipherError only when key setup fails.
std::string DecryptSettings(const std::string& block, const std::string& passphrase);

// The inverse, used by the build to make a block: RC4, then Base64 with padding.
std::string EncipherSettings(const std::string& text, const std::string& passphrase);

// The passphrase held in a passphrase file: the file's bytes without one final
// line break (LF or CR LF), which editors add and which is not part of it.
std::string PassphraseFromFileBytes(std::string bytes);

}  // namespace tolvane::settings
