/*
 * Links the Base64 text and the plain settings through one shared cipher step, which suits both
 * directions because RC4 only XORs. Deciphering decodes first and then applies the cipher;
 * enciphering applies it first and then encodes. Each call keys a new cipher, so both directions
 * start at the same point of the key stream.
 */
#include "settings/SettingsBlock.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "settings/Base64.h"
#include "settings/Rc4.h"
#include "settings/Sha1.h"
#include "settings/Wipe.h"

namespace tolvane::settings {
namespace {

// Builds the keyed cipher. The digest lives only until the cipher is keyed and is
// overwritten with 0xFF before its memory goes.
std::unique_ptr<Rc4> KeyedCipher(const std::string& passphrase) {
  // Wiping in the destructor covers the normal return and a throwing allocation alike.
  struct WipedDigest {
    Sha1::Digest bytes{};
    ~WipedDigest() { SecureFill(bytes.data(), bytes.size(), 0xFF); }
  };
  try {
    WipedDigest digest;
    {
      Sha1 hash;
      hash.Update(passphrase);
      digest.bytes = hash.Finish();
    }
    return std::make_unique<Rc4>(digest.bytes.data(), digest.bytes.size());
  } catch (const std::bad_alloc&) {
    // Rc4's refusal of an empty key cannot arise here: even an empty passphrase hashes to 20
    // bytes.
    throw CipherError("Unable to allocate sufficient memory for hash digest");
  }
}

std::string ApplyCipher(std::string bytes, const std::string& passphrase) {
  std::unique_ptr<Rc4> cipher = KeyedCipher(passphrase);
  cipher->Apply(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
  cipher->Wipe();
  return bytes;
}

}  // namespace

std::string DecryptSettings(const std::string& block, const std::string& passphrase) {
  return ApplyCipher(Base64Decode(block), passphrase);
}

std::string EncipherSettings(const std::string& text, const std::string& passphrase) {
  std::string cipherText = ApplyCipher(text, passphrase);
  std::string block = Base64Encode(cipherText);
  SecureFill(cipherText.data(), cipherText.size(), 0);
  return block;
}

std::string PassphraseFromFileBytes(std::string bytes) {
  if (!bytes.empty() && bytes.back() == '\n') {
    bytes.pop_back();
    // CR goes only when an LF followed it: "abc\r" stays whole, and "abc\n\n" loses one LF.
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  }
  return bytes;
}

}  // namespace tolvane::settings
