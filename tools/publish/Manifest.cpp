/*
 * Writes a manifest as text and reads it back. Writing puts the comment header first, then the
 * fields that have a value, then one tab-separated line per entry. Reading takes one line at a
 * time, passes fields to ReadField and turns the rest, apart from comments and blank lines, into
 * entries; checks on the time format wait until the last line. The field names in ManifestText and
 * ReadField must stay in step, because a name the reader does not know is dropped without an
 * error.
 */
#include "tools/publish/Manifest.h"

#include <filesystem>

#include "tools/publish/PublishError.h"

namespace tolvane::publish {

namespace {

constexpr const char* kHeader =
    "# tolvane-publish manifest: how the list was written (#: fields), then per file\n"
    "# server path, local path, size, stamp, SHA-256\n";
constexpr const char* kFieldStart = "#:";

// Empty fields are kept, so there is one field more than there are tabs: "a", tab, tab, "b" gives
// "a", "" and "b", and an empty line gives one empty field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// At most nine digits, so the largest value is 999999999 and std::stoi cannot overflow a 32-bit
// int. Callers test this before they convert.
bool IsDecimal(const std::string& text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// Upper-case digits are refused.
bool IsSha256Hex(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

void AddField(std::string& text, const char* name, const std::string& value) {
  // Refused because the format has no escapes: the reader ends a value at the line break, and what
  // followed would be read as a line of its own.
  if (value.find_first_of("\r\n\t") != std::string::npos) {
    throw PublishError(std::string("the manifest cannot hold ") + name +
                       " with a line break or tab in it");
  }
  text += kFieldStart + std::string(name) + "=" + value + "\n";
}

// Reads one "#:" field into the manifest; false when its value is not what the
// name needs. Names this tool does not know are skipped: a later format may add
// fields that older readers can do without.
bool ReadField(const std::string& name, const std::string& value, Manifest& manifest) {
  ListForm& form = manifest.form;
  // The time format is spread over four fields that may come in any order. Whichever comes first
  // creates the record, and the others fill in their parts.
  const auto time = [&form]() -> RecordedTimeFormat& {
    if (!form.timeFormat) form.timeFormat = RecordedTimeFormat{};
    return *form.timeFormat;
  };
  if (name == "manifest-format") {
    if (!IsDecimal(value) || std::stoi(value) < 1) return false;
    manifest.format = std::stoi(value);
  } else if (name == "time-zone") {
    if (value.empty()) return false;
    form.timeZone = value;
  } else if (name == "time-format") {
    // An empty name is let through, because ParseManifest later puts the pattern in its place. The
    // two words may be empty as well.
    time().name = value;
  } else if (name == "time-pattern") {
    if (value.empty()) return false;
    time().pattern = value;
  } else if (name == "am-word") {
    time().amWord = value;
  } else if (name == "pm-word") {
    time().pmWord = value;
  } else if (name == "code-page") {
    if (!IsDecimal(value)) return false;
    form.codePage = std::stoi(value);
  } else if (name == "signed") {
    if (value != "yes" && value != "no") return false;
    form.isSigned = value == "yes";
  } else if (name == "release-key-sha256") {
    if (!IsSha256Hex(value)) return false;
    form.releaseKeySha256 = value;
  } else if (name == "list-sha256") {
    if (!IsSha256Hex(value)) return false;
    form.listSha256 = value;
  }
  return true;
}

}  // namespace

std::string ManifestText(const std::vector<ManifestEntry>& entries, const ListForm& form) {
  std::string text = kHeader;
  AddField(text, "manifest-format", std::to_string(kManifestFormat));
  if (form.timeZone) AddField(text, "time-zone", *form.timeZone);
  if (const auto& t = form.timeFormat) {
    AddField(text, "time-format", t->name);
    AddField(text, "time-pattern", t->pattern);
    AddField(text, "am-word", t->amWord);
    AddField(text, "pm-word", t->pmWord);
  }
  if (form.codePage) AddField(text, "code-page", std::to_string(*form.codePage));
  if (form.isSigned) AddField(text, "signed", *form.isSigned ? "yes" : "no");
  if (form.releaseKeySha256) AddField(text, "release-key-sha256", *form.releaseKeySha256);
  if (form.listSha256) AddField(text, "list-sha256", *form.listSha256);
  for (const ManifestEntry& e : entries) {
    text += e.serverPath + "\t" + e.localPath + "\t" + std::to_string(e.size) + "\t" + e.stamp +
            "\t" + e.sha256 + "\n";
  }
  return text;
}

Manifest ParseManifest(const std::string& text, const std::string& fileName) {
  Manifest manifest;
  std::size_t start = 0;
  int number = 0;
  // The line number is captured by reference, so a message names the line being read at the time
  // of the call.
  const auto fail = [&](const std::string& what) {
    throw PublishError(fileName + ":" + std::to_string(number) + ": " + what);
  };
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // After a last line without a line break this steps past the end of the text, which ends the
    // loop.
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Fields also start with "#", so this test must come before the one for comments, which would
    // skip them.
    if (line.rfind(kFieldStart, 0) == 0) {
      // The first "=" ends the name and later ones belong to the value. In "#:code-page=1252" it
      // stands at index 11, so the name is the 11 - 2 = 9 characters after "#:".
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos) fail("not a manifest field (#:NAME=VALUE)");
      const std::string name = line.substr(2, equals - 2);
      if (!ReadField(name, line.substr(equals + 1), manifest)) fail("not a valid " + name);
      // Tested after each field. ManifestText writes the format first, so a newer manifest laid
      // out that way is refused before its other fields are read.
      if (manifest.format > kManifestFormat) {
        fail("manifest format " + std::to_string(manifest.format) +
             " is newer than this tolvane-publish reads (" + std::to_string(kManifestFormat) + ")");
      }
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = SplitTabs(line);
    // Local path and stamp may be empty. The limit of 18 digits keeps the size within 64 bits for
    // std::stoll.
    const bool ok = f.size() == 5 && !f[0].empty() && !f[2].empty() && f[2].size() <= 18 &&
                    f[2].find_first_not_of("0123456789") == std::string::npos && f[4].size() == 64;
    if (!ok) fail("not a manifest line");
    manifest.entries.push_back(ManifestEntry{f[0], f[1], std::stoll(f[2]), f[3], f[4]});
  }
  // Only now is it certain that no pattern follows. A lone am-word field, for instance, creates
  // the record and ends here.
  if (const auto& t = manifest.form.timeFormat; t && t->pattern.empty()) {
    throw PublishError(fileName + ": a time format without its time-pattern field");
  }
  if (const auto& t = manifest.form.timeFormat; t && t->name.empty()) {
    manifest.form.timeFormat->name = t->pattern;
  }
  return manifest;
}

std::string ManifestBeside(const std::string& listPath) { return listPath + ".manifest"; }

}  // namespace tolvane::publish
