/*
 * Writes and reads the text file that carries a list of files to be signed, each with its kind,
 * relative path and SHA-256, along with the public release key. SigningRequestText and
 * ParseSigningRequest are two halves of one format and share the field names and the kind table,
 * so a change to either must suit both. The parser stops at the first fault with its line number,
 * and checks what concerns the file as a whole only after the last line. Paths are relative to the
 * request file, and SigningItemHostPath turns them into host paths.
 */
#include "tools/publish/SigningRequest.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "tools/publish/KeyFingerprint.h"
#include "tools/publish/PublishError.h"
#include "update/ReleaseCheck.h"

namespace tolvane::publish {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFormatField = "request-format";
constexpr const char* kFingerprintField = "release-key-sha256";
constexpr const char* kKeyField = "release-key";

struct KindName {
  update::SignedKind kind;
  const char* name;
  const char* words;
};

// One table serves the writer, the parser and the words shown to people. A kind without a row
// would be written as an empty name, which the parser refuses, and KindWords would give "?" for
// it.
constexpr KindName kKinds[] = {
    {update::SignedKind::kUpgradeList, "upgrade-list", "upgrade list"},
    {update::SignedKind::kCustomerFolder, "version-file", "version file"},
};

std::string KeyHex(const platform::ReleaseKey& key) {
  static const char* const kDigits = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : key) {
    // High half first: the byte 0x3f becomes "3f", the order ParseKeyHex reads back.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0f];
  }
  return hex;
}

std::optional<platform::ReleaseKey> ParseKeyHex(const std::string& hex) {
  if (hex.size() != 128) return std::nullopt;
  // Two halves read as the digests they are as long as.
  const auto x = update::ParseSha256Hex(hex.substr(0, 64));
  const auto y = update::ParseSha256Hex(hex.substr(64));
  if (!x || !y) return std::nullopt;
  platform::ReleaseKey key{};
  std::copy(x->begin(), x->end(), key.begin());
  // Each half is 64 digits, or 32 bytes, so the second starts at offset 32 of the key.
  std::copy(y->begin(), y->end(), key.begin() + 32);
  return key;
}

// A relative path that stays below the request's folder.
bool StaysBelow(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) return false;
  for (const auto& part : fs::path(path)) {
    // Refuses ".." even where the path would end up below the folder, as in "a/../b". A trailing
    // slash, as in "a/b/", yields an empty last part and is refused too.
    if (part == ".." || part == "." || part.empty()) return false;
  }
  return true;
}

}  // namespace

std::string SigningRequestPath(const std::string& releaseRoot) {
  return (fs::path(releaseRoot) / kSigningRequestName).string();
}

std::string KindWords(update::SignedKind kind) {
  for (const KindName& k : kKinds) {
    if (k.kind == kind) return k.words;
  }
  return "?";
}

std::string SigningRequestText(const SigningRequest& request) {
  std::string text =
      "# tolvane-publish signing request: `tolvane-publish sign` signs these files with the\n"
      "# release key and nothing else. Kind, path (below this file's folder), SHA-256.\n";
  // Fields start with "#:", so a reader that knows only '#' comments would skip them.
  text += std::string("#:") + kFormatField + "=" + std::to_string(kSigningRequestFormat) + "\n";
  text += std::string("#:") + kFingerprintField + "=" + ReleaseKeyFingerprint(request.key) + "\n";
  text += std::string("#:") + kKeyField + "=" + KeyHex(request.key) + "\n";
  for (const SigningItem& item : request.items) {
    for (const KindName& k : kKinds) {
      if (k.kind == item.kind) text += k.name;
    }
    text += "\t" + item.path + "\t" + update::Sha256Hex(item.sha256) + "\n";
  }
  return text;
}

SigningRequest ParseSigningRequest(const std::string& text, const std::string& fileName) {
  SigningRequest request;
  bool haveFormat = false;
  bool haveKey = false;
  std::optional<std::string> fingerprint;
  std::set<std::string> paths;
  std::size_t start = 0;
  int lineNumber = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line end is still read; `start` then passes the end of the text and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto fault = [&](const std::string& what) {
      return PublishError(fileName + " line " + std::to_string(lineNumber) + ": " + what);
    };
    // Must come before the '#' test further down, which would drop every field as a comment.
    if (line.rfind("#:", 0) == 0) {
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos) throw fault("a field without '='");
      // The first '=' divides the line: in "#:release-key=ab" it is at 13, so the name is the 11
      // characters from 2 and the value is "ab".
      const std::string name = line.substr(2, equals - 2);
      const std::string value = line.substr(equals + 1);
      if (name == kFormatField) {
        if (value != std::to_string(kSigningRequestFormat))
          throw fault("request format " + value + " is not one this tool knows");
        haveFormat = true;
      } else if (name == kKeyField) {
        const auto key = ParseKeyHex(value);
        if (!key) throw fault("the release key is not 128 hexadecimal digits");
        request.key = *key;
        haveKey = true;
      } else if (name == kFingerprintField) {
        // Kept until the end, because the writer puts the fingerprint before the key it belongs
        // to.
        fingerprint = value;
      }
      // Fields with other names are ignored, and a repeated field replaces the earlier value.
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab1 = line.find('\t');
    // If the first tab is missing, `tab2` is npos as well, so the one test below covers no tab,
    // one tab and more than two.
    const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos || line.find('\t', tab2 + 1) != std::string::npos) {
      throw fault("not KIND<TAB>PATH<TAB>SHA256");
    }
    SigningItem item;
    const std::string kind = line.substr(0, tab1);
    bool known = false;
    for (const KindName& k : kKinds) {
      if (kind == k.name) {
        item.kind = k.kind;
        known = true;
      }
    }
    if (!known)
      throw fault("'" + kind + "' is no kind of signed file (upgrade-list, version-file)");
    item.path = line.substr(tab1 + 1, tab2 - tab1 - 1);
    if (!StaysBelow(item.path)) {
      throw fault(item.path + ": not a path below the request's folder");
    }
    const auto digest = update::ParseSha256Hex(line.substr(tab2 + 1));
    if (!digest) throw fault("the SHA-256 is not 64 hexadecimal digits");
    item.sha256 = *digest;
    if (!paths.insert(item.path).second) throw fault(item.path + ": named twice");
    request.items.push_back(item);
  }
  if (!haveFormat || !haveKey) {
    throw PublishError(fileName + ": not a signing request (gen --sign-offline writes one)");
  }
  // The fingerprint is optional, but one that is present must match the key.
  if (fingerprint && *fingerprint != ReleaseKeyFingerprint(request.key)) {
    throw PublishError(fileName + ": its release-key-sha256 is not the fingerprint of its key");
  }
  if (request.items.empty()) throw PublishError(fileName + ": names nothing to sign");
  return request;
}

std::string SigningItemHostPath(const std::string& requestFile, const SigningItem& item) {
  // If `requestFile` is a bare file name its parent path is empty, and the result is relative to
  // the current folder.
  return (fs::path(requestFile).parent_path() / item.path).string();
}

}  // namespace tolvane::publish
