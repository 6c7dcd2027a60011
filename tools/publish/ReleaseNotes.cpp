#include "tools/publish/ReleaseNotes.h"

#include "settings/NameValueLines.h"
#include "update/Convert.h"

namespace tolvane::publish {

std::string NotesHeadline(const std::string& text) {
  constexpr std::size_t kLongest = 100;
  for (const std::string& raw : settings::SplitLines(text)) {
    const std::string line = update::Trim(raw);
    if (line.empty()) continue;
    std::string shown;
    for (const char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      // Control characters would reach the publisher's terminal as they are.
      shown += (byte < 0x20 || byte == 0x7f) ? '?' : c;
    }
    if (shown.size() > kLongest) {
      std::size_t cut = kLongest;
      // Never in the middle of a UTF-8 sequence.
      while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
      shown = shown.substr(0, cut) + "...";
    }
    return shown;
  }
  return "(empty)";
}

}  // namespace tolvane::publish
