#include "tools/mksettings/SettingsNames.h"

#include "platform/AsciiCase.h"
#include "settings/NameValueLines.h"

namespace tolvane::mksettings {

std::optional<std::string> SettingsFileProblem(const std::string& text) {
  int number = 0;
  bool any = false;
  for (const std::string& line : settings::SplitLines(text)) {
    ++number;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    bool known = false;
    for (const char* setting : kSettingNames) {
      known = known || platform::EqualIgnoringAsciiCase(name, setting);
    }
    if (!known) {
      std::string names;
      for (const char* setting : kSettingNames)
        names += std::string(names.empty() ? "" : ", ") + setting;
      return "line " + std::to_string(number) + ": no setting is named '" + name +
             "' (the program reads " + names + ")";
    }
    any = true;
  }
  if (!any) return std::string("no Name=Value line: the program would read every setting as empty");
  return std::nullopt;
}

}  // namespace tolvane::mksettings
