#pragma once
// The settings block: RC4 under the SHA-1 digest of the settings passphrase over
// Name=Value lines, carried as one line of Base64 text; and the lookup of a
// setting by name.

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Locale.h"

namespace tolvane::settings {

// Key setup could not get the memory it needs.
class ECipherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Deciphers a settings block. No check value exists: a wrong passphrase gives
// bytes that hold no setting. Raises ECipherError only when key setup fails.
std::string DecryptSettings(const std::string& block, const std::string& passphrase);

// The inverse, used by the build to make a block: RC4, then Base64 with padding.
std::string EncipherSettings(const std::string& text, const std::string& passphrase);

// Splits a text into lines the way the window's text controls hold it: the text
// ends at its first zero byte; CR LF, a lone CR and a lone LF each end a line; a
// line break at the very end adds no empty line.
std::vector<std::string> MemoLines(const std::string& text);

// The value of the first line whose name (the text before its first "=") equals
// the key without regard to letter case by the user's locale, untrimmed; empty
// text when no line matches. Each line is read as at most 4096 characters.
std::string ValueByName(const std::vector<std::string>& lines, const std::string& key,
                        const platform::Locale& locale);

// The passphrase held in a passphrase file: the file's bytes without one final
// line break (LF or CR LF), which editors add and which is not part of it.
std::string PassphraseFromFileBytes(std::string bytes);

}  // namespace tolvane::settings
