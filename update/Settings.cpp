/*
 * Splits the settings text once at load; each lookup then works on the kept lines.
 */
#include "update/Settings.h"

#include "settings/NameValueLines.h"

namespace tolvane::update {

void Settings::Load(const std::string& plainText) { lines_ = settings::SplitLines(plainText); }

std::string Settings::Value(const std::string& key) const {
  return settings::ValueByName(lines_, key, locale_);
}

}  // namespace tolvane::update
