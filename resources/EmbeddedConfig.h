#pragma once
// What the build put into the program: the enciphered settings block, the
// passphrase that opens it and the updater's own version.

#include <string>

namespace tolvane::resources {

// The settings block as the window holds it: one line of Base64 text followed by
// CR LF.
std::string SettingsBlock();
// The settings passphrase, byte for byte.
std::string SettingsPassphrase();
// The updater's own version, "1.3" unless the build says otherwise.
std::string UpdaterVersion();

}  // namespace tolvane::resources
