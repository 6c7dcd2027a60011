/*
 * Decides whether an upgrade list may be acted on, and converts the serials and digests that lists
 * are written with. CheckSignedList first has the signature over the list's bytes verified and
 * only then reads the serial, through ListSerial, SerialOperand and ParseSerial, to compare it
 * with the highest one accepted. The remaining functions turn bytes into a SHA-256 digest and
 * digests into hexadecimal text and back. No state is kept between calls.
 */
#include "update/ReleaseCheck.h"

#include <algorithm>
#include <memory>

#include "update/SignedKind.h"
#include "update/UpgradeList.h"

namespace tolvane::update {

namespace {

// A character that is no hexadecimal digit gives -1, so callers must test the sign before they
// combine two values.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::uint64_t> ParseSerial(std::string_view text) {
  // 19 digits always fit in 64 bits; 20 may not.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // "407" builds up as 4, 40, 407; the length test above is what keeps this from overflowing.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::optional<std::string> SerialOperand(const std::string& listText) {
  // Read in place, line by line as the interpreter splits them: the list may be
  // tens of MiB and is not copied for one keyword.
  const std::size_t end = std::min(listText.find('\0'), listText.size());
  // A NUL ends the list even if more text follows it. A "\r\n" pair only adds an empty line
  // between two real ones.
  for (std::size_t start = 0; start < end;) {
    const std::size_t stop = std::min(listText.find_first_of("\r\n", start), end);
    const ListCommand command = SplitCommand(listText.substr(start, stop - start));
    switch (command.keyword) {
      case Keyword::kSerial:
        return command.operand;
      case Keyword::kSpath:  // the interpreter's, after the list is accepted
      case Keyword::kCpath:
      case Keyword::kMkdir:
      case Keyword::kDfile:
      case Keyword::kFile:
      case Keyword::kSha256:
      case Keyword::kZstd:
      case Keyword::kPatch:
      case Keyword::kNone:
        break;
    }
    start = stop + 1;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ListSerial(const std::string& listText) {
  const std::optional<std::string> operand = SerialOperand(listText);
  // An absent line counts as 0, while a line with an unreadable operand stays nothing, so that
  // CheckSignedList can tell the two apart and refuse the second.
  return operand ? ParseSerial(*operand) : std::optional<std::uint64_t>(0);
}

bool SignatureVerifies(const std::optional<platform::Sha256Digest>& digest,
                       const std::optional<std::string>& der,
                       const platform::ReleaseSignature& keys) {
  // A digest that could not be computed or an absent signature fails here, before the keys are
  // asked.
  return digest && der && keys.Verifies(*digest, *der);
}

ListVerdict CheckSignedList(const std::string& listText,
                            const std::optional<std::string>& signature,
                            const platform::ReleaseSignature& keys, std::uint64_t highestAccepted) {
  ListVerdict verdict;
  if (!signature) {
    verdict.reason = "the list's signature is missing";
    return verdict;
  }
  // Signed as a list: a version file's signature served beside it does not pass.
  if (!SignatureVerifies(SignedDigest(SignedKind::kUpgradeList, listText, keys), signature, keys)) {
    verdict.reason = "the list's signature does not verify";
    return verdict;
  }
  const std::optional<std::uint64_t> serial = ListSerial(listText);
  if (!serial) {
    verdict.reason = "the list's SERIAL is not a number";
    return verdict;
  }
  // Stored before the comparison, so a list refused for its age still reports its serial.
  verdict.serial = *serial;
  // An equal serial passes, so the same list can be accepted again: with 12 accepted, 12 passes
  // and 11 does not. A list without a SERIAL line passes only while the highest accepted serial is
  // 0.
  if (*serial < highestAccepted) {
    verdict.reason = "the list's SERIAL " + std::to_string(*serial) + " is below the accepted " +
                     std::to_string(highestAccepted);
    return verdict;
  }
  verdict.accepted = true;
  return verdict;
}

std::optional<platform::Sha256Digest> ParseSha256Hex(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  platform::Sha256Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "af" gives 10 * 16 + 15 = 175; Sha256Hex splits 175 back into 10 and 15.
    digest[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return digest;
}

std::string Sha256Hex(const platform::Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::optional<platform::Sha256Digest> Sha256Of(std::string_view bytes,
                                               const platform::ReleaseSignature& keys) {
  const std::unique_ptr<platform::Sha256> hash = keys.NewSha256();
  if (!hash) return std::nullopt;
  hash->Update(bytes.data(), bytes.size());
  return hash->Finish();
}

}  // namespace tolvane::update
