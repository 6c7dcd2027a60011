// The customer folder checks of the hand-off: stop flag, self-update, logo.

#include <exception>

#include "fsutil/FileHelpers.h"
#include "settings/SecurityZip.h"
#include "update/Convert.h"
#include "update/DownLoad.h"

namespace tolvane::update {

namespace {

// Byte by byte as unsigned values; a proper prefix is less.
bool OrdinalLess(const std::string& a, const std::string& b) {
  // Digits are compared as characters, not as numbers: "1.10" is less than "1.9", because the
  // third bytes differ and '1' is below '9'.
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// The gauge's maximum is a 32-bit integer: a size keeps its low 32 bits.
int LowInt32(std::int64_t value) {
  // A size of 5368709120 becomes 1073741824, and 4294967295 becomes -1, the value FetchFile takes
  // for a missing file.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

}  // namespace

// Remote names below are relative to the customer folder, so nothing is asked for until
// EnterCompanyFolder has succeeded. The parts stand apart from each other: without a version file
// the mark files are still tried.
void TfmDownloading::CheckCompanyFolder() {
  if (Trim(Setting("CompanyCode")).empty()) return;
  host_.SetCaption("Update Checking...");
  IdFTP1.events.onProgress = [this](std::int64_t count) { IdFTP1Work(count); };
  if (!EnterCompanyFolder()) return;
  ResetGauge();

  FStopFlag = RemoteFileExists("StopCheck.txt");

  // The order matters: FetchFile puts the version file into the current directory, and
  // IsNewerVersion reads it there and deletes it.
  if (FetchFile("vercheck.txt", "") && IsNewerVersion()) {
    const std::string nextBuild = CurrentDirFile("Quendro.exe");
    // An earlier copy goes before the fetch, so a failed download cannot leave an old program that
    // looks like the new one.
    fsutil::DeleteIfExists(fs_, nextBuild);
    host_.SetCaption("Update...");
    if (FetchFile("Quendro.exe", "")) {
      // Code fetched over plain FTP runs only when it passes the trust check.
      if (trust_.AcceptsNextBuild(nextBuild)) {
        FFetchedNextBuild = true;
      } else {
        fs_.DeleteFile(nextBuild);
      }
    }
  }

  // Each mark fetched deletes the others, so when several are downloaded, the last one in list
  // order stays.
  for (const std::string& mark : MarkFiles) FetchMarkFile(mark);
}

bool TfmDownloading::EnterCompanyFolder() {
  if (!IdFTP1.Connected()) return false;
  try {
    IdFTP1.ChangeDir(FServerDir + "/CompanyCode/" + Setting("CompanyCode"));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool TfmDownloading::RemoteFileExists(const std::string& name) {
  try {
    // An empty file counts as absent, and so does a size query that throws.
    return IdFTP1.Size(name) > 0;
  } catch (const std::exception&) {
    return false;
  }
}

// The bytes go to a part file first, and the target is left to PutInPlace once DownloadInto has
// returned without throwing. A failed download therefore removes only the part file and leaves an
// existing target as it was.
bool TfmDownloading::FetchFile(const std::string& name, const std::string& folder) {
  const std::string dir = folder.empty() ? fs_.CurrentDirectory() : folder;
  if (!IdFTP1.Connected()) return false;
  try {
    ProgressBar1.SetMaxValue(LowInt32(IdFTP1.Size(name)));
  } catch (const std::exception&) {
    return false;
  }
  if (ProgressBar1.MaxValue() == -1) return false;

  const std::string target = JoinPath(dir, name);
  const std::string part = PartFile(target);
  try {
    DownloadInto(name, part);
  } catch (const std::exception&) {
    fsutil::DeleteIfExists(fs_, part);
    return false;
  }
  return PutInPlace(part, target);
}

// Uses the fetched version file up: it is deleted whatever the comparison says, so a second call
// needs a new fetch.
bool TfmDownloading::IsNewerVersion() {
  const std::string path = CurrentDirFile("vercheck.txt");
  // A version file that cannot be read back names no version.
  const auto text = fs_.ReadWholeFile(path);
  VersionCheckMemo = text ? settings::MemoLines(*text) : std::vector<std::string>();
  const bool newer =
      OrdinalLess(FVersion, settings::ValueByName(VersionCheckMemo, "Tolvane", locale_));
  fs_.DeleteFile(path);
  return newer;
}

// Returns true without a download when the local mark already carries today's date. Both dates are
// compared as formatted text, which leaves the time of day out. If today's date cannot be encoded,
// the mark is fetched as though it were old.
bool TfmDownloading::FetchMarkFile(const std::string& name) {
  const std::string local = JoinPath(kProductFolderBare, name);
  if (const auto stamp = fs_.LocalDosStamp(local)) {
    const platform::LocalDate today = clock_.Today();
    const auto todayValue = TryEncodeDate(today.year, today.month, today.day);
    if (todayValue &&
        DateToStr(DosStampToDateTime(*stamp), FDateFormat) == DateToStr(*todayValue, FDateFormat)) {
      return true;
    }
  }
  const bool fetched = FetchFile(name, kProductFolderBare);
  if (fetched) KeepOnlyMark(name);
  return fetched;
}

void TfmDownloading::KeepOnlyMark(const std::string& keep) {
  for (const std::string& mark : MarkFiles) {
    if (mark != keep) fs_.DeleteFile(JoinPath(kProductFolderBare, mark));
  }
}

}  // namespace tolvane::update
