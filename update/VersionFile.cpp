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

// A vouched file's lines: all there and valid, or the field is left out.
FieldReading ReadVouched(const std::string& name, const std::string& size,
                         const std::string& digest, std::int64_t bound,
                         std::optional<VouchedFile>& into) {
  if (name.empty() && size.empty() && digest.empty()) return FieldReading::kAbsent;
  const std::optional<std::int64_t> bytes = ReadSize(size, bound);
  const std::optional<platform::Sha256Digest> sha256 = ParseSha256Hex(digest);
  if (name.empty() || !bytes || !sha256) return FieldReading::kUnreadable;
  into = VouchedFile{name, *bytes, *sha256};
  return FieldReading::kRead;
}

bool SameVouched(const std::optional<VouchedFile>& a, const std::optional<VouchedFile>& b) {
  if (!a || !b) return !a && !b;
  return a->name == b->name && a->size == b->size && a->digest == b->digest;
}

std::vector<std::string> VouchedValues(const std::optional<VouchedFile>& file, bool withName) {
  if (!file) return {};
  std::vector<std::string> values;
  if (withName) values.push_back(file->name);
  values.push_back(std::to_string(file->size));
  values.push_back(Sha256Hex(file->digest));
  return values;
}

const std::vector<VersionFileField> kFields = {
    {"version",
     {kVersionKey},
     ActedOnBy::kEveryBuild,
     "clients take no next build",
     {},
     CustomerUploadStep::kOtherFilesStep,
     [](const LineValue& value, VersionFile& into) {
       into.version = value(kVersionKey);
       return into.version.empty() ? FieldReading::kAbsent : FieldReading::kRead;
     },
     [](const VersionFile& f) {
       // Always written: a version file without a version offers nothing.
       return std::vector<std::string>{f.version};
     },
     [](const VersionFile& a, const VersionFile& b) { return a.version == b.version; },
     [](const VersionFile& f) { return f.version.empty() ? std::string("-") : f.version; },
     [](const VersionFile&) -> const std::optional<VouchedFile>* { return nullptr; }},

    {"next build",
     {"NextBuildSize", "NextBuildSha256"},
     ActedOnBy::kBuildsWithKeys,
     "its lines are not a valid size and digest: clients with release keys take no next build",
     {kNextBuild},
     CustomerUploadStep::kNextBuildStep,
     [](const LineValue& value, VersionFile& into) {
       // The name is implied; an empty one would read as absent.
       const std::string size = value("NextBuildSize");
       const std::string digest = value("NextBuildSha256");
       if (size.empty() && digest.empty()) return FieldReading::kAbsent;
       return ReadVouched(kNextBuild, size, digest, kMaxNextBuildSize, into.nextBuild);
     },
     [](const VersionFile& f) { return VouchedValues(f.nextBuild, false); },
     [](const VersionFile& a, const VersionFile& b) {
       return SameVouched(a.nextBuild, b.nextBuild);
     },
     [](const VersionFile& f) {
       return f.nextBuild ? std::to_string(f.nextBuild->size) + " bytes" : std::string("-");
     },
     [](const VersionFile& f) { return &f.nextBuild; }},

    {"logo",
     {"Logo", "LogoSize", "LogoSha256"},
     ActedOnBy::kBuildsWithKeys,
     "its lines are not a logo kind, size and digest: clients with release keys keep their logo",
     {kLogoFiles.begin(), kLogoFiles.end()},
     CustomerUploadStep::kOtherFilesStep,
     [](const LineValue& value, VersionFile& into) {
       const std::string name = value("Logo");
       const bool kind = std::find(kLogoFiles.begin(), kLogoFiles.end(), name) != kLogoFiles.end();
       const FieldReading reading = ReadVouched(kind ? name : std::string(), value("LogoSize"),
                                                value("LogoSha256"), kMaxLogoSize, into.logo);
       return !kind && !name.empty() ? FieldReading::kUnreadable : reading;
     },
     [](const VersionFile& f) { return VouchedValues(f.logo, true); },
     [](const VersionFile& a, const VersionFile& b) { return SameVouched(a.logo, b.logo); },
     [](const VersionFile& f) {
       return f.logo ? f.logo->name + " (" + std::to_string(f.logo->size) + " bytes)"
                     : std::string("-");
     },
     [](const VersionFile& f) { return &f.logo; }},

    {"stop flag",
     {"StopFlag"},
     ActedOnBy::kBuildsWithKeys,
     "it is neither 0 nor 1: clients take it as not set",
     {},
     CustomerUploadStep::kOtherFilesStep,
     [](const LineValue& value, VersionFile& into) {
       const std::string flag = value("StopFlag");
       into.stopFlag = flag == "1";
       if (flag.empty()) return FieldReading::kAbsent;
       return flag == "0" || flag == "1" ? FieldReading::kRead : FieldReading::kUnreadable;
     },
     [](const VersionFile& f) { return std::vector<std::string>{f.stopFlag ? "1" : "0"}; },
     [](const VersionFile& a, const VersionFile& b) { return a.stopFlag == b.stopFlag; },
     [](const VersionFile& f) { return std::string(f.stopFlag ? "SET" : "off"); },
     [](const VersionFile&) -> const std::optional<VouchedFile>* { return nullptr; }},

    {"customer",
     {"CompanyCode"},
     ActedOnBy::kBuildsWithKeys,
     "clients with release keys take nothing from this folder",
     {},
     CustomerUploadStep::kOtherFilesStep,
     [](const LineValue& value, VersionFile& into) {
       into.customerCode = value("CompanyCode");
       return into.customerCode.empty() ? FieldReading::kAbsent : FieldReading::kRead;
     },
     [](const VersionFile& f) {
       return f.customerCode.empty() ? std::vector<std::string>{}
                                     : std::vector<std::string>{f.customerCode};
     },
     [](const VersionFile& a, const VersionFile& b) { return a.customerCode == b.customerCode; },
     [](const VersionFile& f) {
       return f.customerCode.empty() ? std::string("-") : f.customerCode;
     },
     [](const VersionFile&) -> const std::optional<VouchedFile>* { return nullptr; }},

    {"serial",
     {"Serial"},
     ActedOnBy::kBuildsWithKeys,
     "it is not a decimal number from 1 on: clients with release keys take nothing from this "
     "folder",
     {},
     CustomerUploadStep::kOtherFilesStep,
     [](const LineValue& value, VersionFile& into) {
       const std::string text = value("Serial");
       if (text.empty()) return FieldReading::kAbsent;
       const std::optional<std::uint64_t> serial = ParseSerial(text);
       if (!serial || *serial == 0) return FieldReading::kUnreadable;
       into.serial = *serial;
       return FieldReading::kRead;
     },
     [](const VersionFile& f) {
       return f.serial == 0 ? std::vector<std::string>{}
                            : std::vector<std::string>{std::to_string(f.serial)};
     },
     [](const VersionFile& a, const VersionFile& b) { return a.serial == b.serial; },
     [](const VersionFile& f) {
       return f.serial == 0 ? std::string("-") : std::to_string(f.serial);
     },
     [](const VersionFile&) -> const std::optional<VouchedFile>* { return nullptr; }},
};

LineValue ValuesOf(const std::string& text, const platform::Locale& locale) {
  auto lines = std::make_shared<std::vector<std::string>>(settings::SplitLines(text));
  return [lines, &locale](const char* name) { return settings::ValueByName(*lines, name, locale); };
}

}  // namespace

const std::vector<VersionFileField>& VersionFileFields() { return kFields; }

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
  const LineValue value = ValuesOf(text, locale);
  VersionFile file;
  for (const VersionFileField& field : kFields) field.read(value, file);
  return file;
}

std::vector<FieldReading> ReadFieldReadings(const std::string& text,
                                            const platform::Locale& locale) {
  const LineValue value = ValuesOf(text, locale);
  std::vector<FieldReading> readings;
  for (const VersionFileField& field : kFields) {
    VersionFile scratch;
    readings.push_back(field.read(value, scratch));
  }
  return readings;
}

std::string WriteVersionFile(const VersionFile& file) {
  std::string text;
  for (const VersionFileField& field : kFields) {
    const std::vector<std::string> values = field.write(file);
    for (std::size_t i = 0; i < values.size() && i < field.names.size(); ++i) {
      text += std::string(field.names[i]) + "=" + values[i] + "\r\n";
    }
  }
  return text;
}

bool SameVersionFile(const VersionFile& a, const VersionFile& b) {
  return std::all_of(kFields.begin(), kFields.end(),
                     [&](const VersionFileField& field) { return field.same(a, b); });
}

std::string TellVersionFile(const VersionFile& file) {
  std::string text;
  for (const VersionFileField& field : kFields) {
    text += (text.empty() ? "" : ", ") + std::string(field.what) + " " + field.tell(file);
  }
  return text;
}

std::optional<CustomerUploadStep> UploadStepOf(const std::string& customerFile) {
  for (const VersionFileField& field : kFields) {
    if (std::find(field.files.begin(), field.files.end(), customerFile) != field.files.end()) {
      return field.step;
    }
  }
  return std::nullopt;
}

}  // namespace tolvane::update
