#include "resources/EmbeddedConfig.h"

#include "settings/SettingsBlock.h"

// Labels placed by EmbeddedData.cpp; the asm names keep them free of any
// platform's symbol prefix.
extern "C" const char tolvane_settings_block_begin[] __asm__("tolvane_settings_block_begin");
extern "C" const char tolvane_settings_block_end[] __asm__("tolvane_settings_block_end");
extern "C" const char tolvane_passphrase_begin[] __asm__("tolvane_passphrase_begin");
extern "C" const char tolvane_passphrase_end[] __asm__("tolvane_passphrase_end");

namespace tolvane::resources {

std::string SettingsBlock() {
  std::string block(tolvane_settings_block_begin, tolvane_settings_block_end);
  return block + "\r\n";
}

std::string SettingsPassphrase() {
  return settings::PassphraseFromFileBytes(
      std::string(tolvane_passphrase_begin, tolvane_passphrase_end));
}

std::string UpdaterVersion() { return TOLVANE_VERSION_TEXT; }

}  // namespace tolvane::resources
