#pragma once
// What a build with release keys requires before it installs anything: an upgrade
// list whose signature verifies and whose serial does not go back, and a digest
// for every file it names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/ReleaseSignature.h"

namespace tolvane::update {

// A signature beside the file it signs (the list, the version file).
inline constexpr const char* kSignatureSuffix = ".sig";
// The signature beside `file`, a server name or a local path.
inline std::string SignatureName(const std::string& file) { return file + kSignatureSuffix; }
// A DER signature over P-256 is at most 72 bytes; anything much larger is not one.
inline constexpr std::size_t kMaxSignatureSize = 1024;

struct ListVerdict {
  bool accepted = false;
  std::string reason;        // why it was refused; empty when accepted
  std::uint64_t serial = 0;  // the list's SERIAL (0 without one)
};

// A serial as the client reads it, in a SERIAL line and in the accepted-serial
// file: 1 to 19 decimal digits, nothing else (no sign, no blank).
std::optional<std::uint64_t> ParseSerial(std::string_view text);

// The operand of the list's first SERIAL line; nothing when it has none. A list
// with one is a release: it installs whole or not at all (update/ReleaseCommit.h).
std::optional<std::string> SerialOperand(const std::string& listText);

// The list's serial: the operand of its first SERIAL line, 0 when it has none,
// nothing when that operand is not a decimal number.
std::optional<std::uint64_t> ListSerial(const std::string& listText);

// Checks the list's exact bytes, signed as SignedKind::kUpgradeList, against its
// signature (nothing when it could not be fetched) and its serial against the highest one accepted
// before.
ListVerdict CheckSignedList(const std::string& listText,
                            const std::optional<std::string>& signature,
                            const platform::ReleaseSignature& keys, std::uint64_t highestAccepted);

// True when `der` is a signature by a release key over bytes with this digest.
bool SignatureVerifies(const std::optional<platform::Sha256Digest>& digest,
                       const std::optional<std::string>& der,
                       const platform::ReleaseSignature& keys);

// A SHA256 line's operand: exactly 64 hexadecimal digits, either case.
std::optional<platform::Sha256Digest> ParseSha256Hex(std::string_view text);
// A digest as 64 lowercase hexadecimal digits, the form ParseSha256Hex reads.
std::string Sha256Hex(const platform::Sha256Digest& digest);
// The SHA-256 of bytes held in memory, through the system's digest; nothing when
// the digest cannot be computed.
std::optional<platform::Sha256Digest> Sha256Of(std::string_view bytes,
                                               const platform::ReleaseSignature& keys);

}  // namespace tolvane::update
