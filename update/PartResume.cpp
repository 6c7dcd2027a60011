#include "update/PartResume.h"

#include <exception>
#include <memory>
#include <vector>

#include "fsutil/FileHelpers.h"
#include "platform/AsciiCase.h"
#include "update/DateTime.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"

namespace tolvane::update {

namespace {

constexpr const char* kPartExtension = ".tmp";
constexpr const char* kKeptPrefix = "kept=";

// The record's identity text, when it was kept within kPartKeepDays of today.
std::optional<std::string> FreshIdentity(platform::FileSystem& fs, const std::string& record,
                                         const platform::LocalDate& today) {
  if (record.empty()) return std::nullopt;
  const std::optional<std::string> text = fs.ReadWholeFile(record);
  if (!text || text->rfind(kKeptPrefix, 0) != 0) return std::nullopt;
  const std::size_t lineEnd = text->find('\n');
  if (lineEnd == std::string::npos) return std::nullopt;
  const std::size_t prefix = std::char_traits<char>::length(kKeptPrefix);
  try {
    const DateTime kept = StrToDate(text->substr(prefix, lineEnd - prefix));
    const std::optional<DateTime> now = TryEncodeDate(today.year, today.month, today.day);
    // A day after today (a clock set back) counts as old too.
    if (!now || kept > *now || *now - kept > kPartKeepDays) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return text->substr(lineEnd + 1);
}

}  // namespace

std::string PartIdentity(const std::string& target, const ResumeKey& key, std::int64_t size,
                         const std::optional<platform::Sha256Digest>& digest) {
  return "target=" + target + "\npath=" + key.serverPath + "\nsize=" + std::to_string(size) +
         "\ntime=" + key.dateTime + "\nsha256=" + (digest ? Sha256Hex(*digest) : "") + "\n";
}

std::string PartRecordOf(const std::string& part) {
  const std::string name = part.substr(FolderOf(part).size());
  const std::size_t extension = std::char_traits<char>::length(kPartExtension);
  if (name.rfind(kPartPrefix, 0) != 0 || name.size() <= extension ||
      name.compare(name.size() - extension, extension, kPartExtension) != 0) {
    return "";
  }
  return part.substr(0, part.size() - extension) + kPartRecordExtension;
}

std::set<std::string> DeleteStaleParts(platform::FileSystem& fs, const std::string& folder,
                                       const platform::LocalDate& today) {
  std::vector<std::string> stale;
  std::set<std::string> kept;
  fs.FindEach(folder + kPartMask, [&](const platform::FindEntry& e) {
    const std::string part = folder + e.name;
    if (FreshIdentity(fs, PartRecordOf(part), today)) {
      kept.insert(platform::AsciiUpper(e.name));
    } else {
      stale.push_back(part);
    }
    return true;
  });
  fs.FindEach(folder + kPartRecordMask, [&](const platform::FindEntry& e) {
    const std::string record = folder + e.name;
    const std::string part =
        record.substr(0, record.size() - std::char_traits<char>::length(kPartRecordExtension)) +
        kPartExtension;
    if (!fsutil::ListedFileLength(fs, part)) stale.push_back(part);
    return true;
  });
  for (const std::string& part : stale) DeletePart(fs, part);
  return kept;
}

std::int64_t ResumableLength(platform::FileSystem& fs, const std::string& part,
                             const std::string& identity, std::int64_t size,
                             const platform::LocalDate& today) {
  const std::optional<std::string> kept = FreshIdentity(fs, PartRecordOf(part), today);
  const std::optional<std::int64_t> length = fsutil::ListedFileLength(fs, part);
  if (kept && *kept == identity && length && *length > 0 && *length <= size) return *length;
  DeletePart(fs, part);
  return 0;
}

void KeepPart(platform::FileSystem& fs, const std::string& part, const std::string& identity,
              const platform::LocalDate& today) {
  const std::string record = PartRecordOf(part);
  bool kept = false;
  if (!record.empty()) {
    try {
      const std::optional<DateTime> day = TryEncodeDate(today.year, today.month, today.day);
      if (day) {
        const std::string text = kKeptPrefix + DateToStr(*day) + "\n" + identity;
        const std::unique_ptr<platform::WritableFile> file = fs.CreateOrTruncate(record);
        file->Write(text.data(), text.size());
        file->Close();
        kept = true;
      }
    } catch (const std::exception&) {
      // Without its record the part file is of no use to a later run.
    }
  }
  if (!kept) DeletePart(fs, part);
}

void DeletePart(platform::FileSystem& fs, const std::string& part) {
  fsutil::DeleteIfExists(fs, part);
  if (const std::string record = PartRecordOf(part); !record.empty()) {
    fsutil::DeleteIfExists(fs, record);
  }
}

}  // namespace tolvane::update
