// mksettings: enciphers a plain settings file (Name=Value lines) into the one-line
// settings block that the updater carries, under the passphrase in a second file.
// Usage: mksettings SETTINGS_FILE PASSPHRASE_FILE OUTPUT_FILE
// It never prints the passphrase or any setting.

#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "settings/SettingsBlock.h"

namespace {

std::optional<std::string> ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
