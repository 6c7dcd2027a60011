// mksettings: enciphers a plain settings file (Name=Value lines) into the one-line
// settings block that the updater carries, under the passphrase in a second file.
// Usage: mksettings SETTINGS_FILE PASSPHRASE_FILE OUTPUT_FILE
// It never prints the passphrase or any setting's value, and refuses a file with a
// name the program does not read or with no Name=Value line (SettingsNames.h). An UpdateUrl, if
// there is one, must be an http or https address ending in "/"; plain http is taken only by builds
// with release keys, which it says.

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "settings/SettingsBlock.h"
#include "tools/mksettings/SettingsNames.h"

namespace {

std::optional<std::string> ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The value of the first "UpdateUrl=" line (names in any letter case), if any.
std::optional<std::string> UpdateUrlOf(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = line.substr(0, equals);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "updateurl") return line.substr(equals + 1);
  }
  return std::nullopt;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: mksettings SETTINGS_FILE PASSPHRASE_FILE OUTPUT_FILE\n";
    return 2;
  }
  const std::optional<std::string> text = ReadAll(argv[1]);
  if (!text) {
    std::cerr << "mksettings: cannot read the settings file " << argv[1] << "\n";
    return 1;
  }
  const std::optional<std::string> passphraseFile = ReadAll(argv[2]);
  if (!passphraseFile) {
    std::cerr << "mksettings: cannot read the passphrase file " << argv[2] << "\n";
    return 1;
  }
  if (const auto problem = tolvane::mksettings::SettingsFileProblem(*text)) {
    std::cerr << "mksettings: " << argv[1] << ": " << *problem << "\n";
    return 1;
  }
  if (const std::optional<std::string> url = UpdateUrlOf(*text); url && !url->empty()) {
    const bool https = StartsWithNoCase(*url, "https://");
    const std::size_t host = url->find("://");
    if ((!https && !StartsWithNoCase(*url, "http://")) || host + 3 >= url->size() ||
        (*url)[host + 3] == '/' || url->back() != '/') {
      std::cerr << "mksettings: UpdateUrl must be an https:// (or http://) address ending in /\n";
      return 1;
    }
    if (url->find('@') != std::string::npos) {
      std::cerr << "mksettings: UpdateUrl must hold no user name or password (FtpUserName and "
                   "FtpPassWord are the web server's login)\n";
      return 1;
    }
    if (!https) {
      std::cerr << "mksettings: note: a plain http UpdateUrl is used only by builds with release "
                   "keys\n";
    }
  }
  const std::string passphrase = tolvane::settings::PassphraseFromFileBytes(*passphraseFile);
  if (passphrase.empty()) {
    std::cerr << "mksettings: the passphrase file " << argv[2] << " is empty\n";
    return 1;
  }
  const std::string block = tolvane::settings::EncipherSettings(*text, passphrase);
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << block;
  out.close();
  if (!out) {
    std::cerr << "mksettings: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
