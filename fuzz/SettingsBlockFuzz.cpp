// The settings block: any block deciphers without error into lines whose known
// settings read as a plain second reading finds them, and any settings text
// enciphered and deciphered again comes back byte for byte.
//
// Input: read both ways, as a block and as settings text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/NameValueModel.h"
#include "settings/NameValueLines.h"
#include "settings/SettingsBlock.h"
#include "testkit/AsciiLocale.h"

namespace {

// A passphrase for fuzzing only, which no build uses.
constexpr const char* kPassphrase = "fuzzing passphrase, not a secret";

const char* const kKeys[] = {"FtpIP",         "FtpUserName", "FtpPassWord",   "CompanyCode",
                             "ServerAddress", "ServerPort",  "AdminPassword", "CompanyName",
                             "CompanyTel",    "HomePage"};

bool IsBase64(const std::string& block) {
  if (block.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const char c = block[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/';
    const bool padding =
        c == '=' && i + 2 >= block.size() && (i + 1 == block.size() || block[i + 1] == '=');
    if (!letter && !padding) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tolvane::fuzz::Require;
  namespace settings = tolvane::settings;
  const std::string input(reinterpret_cast<const char*>(data), size);

  const std::string text = settings::DecryptSettings(input, kPassphrase);
  Require(text.size() <= input.size() / 4 * 3, "a block gives at most 3 bytes per 4 characters");
  const std::vector<std::string> lines = settings::SplitLines(text);
  Require(lines == tolvane::fuzz::ModelLines(text), "the settings split into their lines");
  const tolvane::testing::AsciiLocale locale;
  for (const char* key : kKeys) {
    Require(settings::ValueByName(lines, key, locale) == tolvane::fuzz::ModelValue(lines, key),
            "a setting is the first value under its name");
  }

  const std::string block = settings::EncipherSettings(input, kPassphrase);
  Require(IsBase64(block), "a block is padded Base64 on one line");
  Require(settings::DecryptSettings(block, kPassphrase) == input,
          "settings text comes back from its block byte for byte");
  return 0;
}
