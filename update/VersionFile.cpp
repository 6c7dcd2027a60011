/*
 * Reads and writes the version file's text. ReadVersionFile splits it once, looks each key up in
 * those lines and passes size and digest through ReadVouched, which yields a whole entry or none.
 * A bad entry therefore drops out alone, while the version, the stop flag and the other entry
 * stand.
 */
#include "update/VersionFile.h"

#include <algorithm>

#include "settings/NameValueLines.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"

namespace tolvane::update {

namespace {

// A decimal size from 1 to `bound`; nothing for anything else.
std::optional<std::int64_t> ReadSize(const std::string& text, std::int64_t bound) {
  // Eighteen digits always fit a signed 64-bit integer, so the cast below cannot overflow. The
  // limit counts characters, so a small number padded with zeros to nineteen is refused too.
  if (text.size() > 18) return std::nullopt;
  const std::optional<std::uint64_t> value = ParseSerial(text);
  if (!value || *value < 1 || *value > static_cast<std::uint64_t>(bound)) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

std::optional<VouchedFile> ReadVouched(const std::string& name, const std::string& size,
                                       const std::string& digest, std::int64_t bound) {
  const std::optional<std::int64_t> bytes = ReadSize(size, bound);
  const std::optional<platform::Sha256Digest> sha256 = ParseSha256Hex(digest);
  if (name.empty() || !bytes || !sha256) return std::nullopt;
  return VouchedFile{name, *bytes, *sha256};
}

}  // namespace

std::string OfferedVersion(const std::string& versionFileText, const platform::Locale& locale) {
  return settings::ValueByName(settings::SplitLines(versionFileText), kVersionKey, locale);
}

bool IsNewerVersion(const std::string& offered, const std::string& running) {
  // Asks whether the running version sorts before the offered one, so equal texts give false. With
  // "1.9" running and "1.10" offered, the third characters decide: 9 is not less than 1.
  return std::lexicographical_compare(
      running.begin(), running.end(), offered.begin(), offered.end(),
      [](char a, char b) { return static_cast<unsigned char>(a) < static_cast<unsigned char>(b); });
}

VersionFile ReadVersionFile(const std::string& text, const platform::Locale& locale) {
  const std::vector<std::string> lines = settings::SplitLines(text);
  const auto value = [&](const char* key) { return settings::ValueByName(lines, key, locale); };
  VersionFile file;
  file.version = value(kVersionKey);
  file.nextBuild = ReadVouched(kNextBuild, value(kNextBuildSizeKey), value(kNextBuildSha256Key),
                               kMaxNextBuildSize);
  const std::string logo = value(kLogoKey);
  // Matched exactly, letter case included, unlike the key names.
  if (std::find(kLogoFiles.begin(), kLogoFiles.end(), logo) != kLogoFiles.end()) {
    file.logo = ReadVouched(logo, value(kLogoSizeKey), value(kLogoSha256Key), kMaxLogoSize);
  }
  // Any other value, such as "true" or "01", leaves the flag off.
  file.stopFlag = value(kStopFlagKey) == "1";
  return file;
}

std::string WriteVersionFile(const VersionFile& file) {
  std::string text;
  const auto line = [&text](const char* key, const std::string& value) {
    text += std::string(key) + "=" + value + "\r\n";
  };
  line(kVersionKey, file.version);
  if (file.nextBuild) {
    line(kNextBuildSizeKey, std::to_string(file.nextBuild->size));
    line(kNextBuildSha256Key, Sha256Hex(file.nextBuild->digest));
  }
  if (file.logo) {
    line(kLogoKey, file.logo->name);
    line(kLogoSizeKey, std::to_string(file.logo->size));
    line(kLogoSha256Key, Sha256Hex(file.logo->digest));
  }
  line(kStopFlagKey, file.stopFlag ? "1" : "0");
  return text;
}

}  // namespace tolvane::update
