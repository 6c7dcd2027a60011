// The download queue, and the one way every download of the run is written.

#include <exception>

#include "fsutil/FileHelpers.h"
#include "update/Convert.h"
#include "update/DownLoad.h"

namespace tolvane::update {

namespace {

class FileSink : public net::DataSink {
 public:
  explicit FileSink(platform::WritableFile& file) : file_(file) {}
  void Write(const char* data, std::size_t size) override { file_.Write(data, size); }

 private:
  platform::WritableFile& file_;
};

// A cell of a queue row; a row whose append was cut short reads as empty there.
const std::string& Cell(const TListItem& row, std::size_t index) {
  static const std::string kEmpty;
  return index < row.SubItems.size() ? row.SubItems[index] : kEmpty;
}

}  // namespace

void TfmDownloading::DownloadInto(const std::string& source, const std::string& path) {
  const std::unique_ptr<platform::WritableFile> file = fs_.CreateOrTruncate(path);
  FileSink sink(*file);
  IdFTP1.Get(source, sink);
  file->Close();
}

bool TfmDownloading::PutInPlace(const std::string& part, const std::string& target) {
  if (fs_.ReplaceFile(part, target) == 0) return true;
  fs_.DeleteFile(part);
  return false;
}

void TfmDownloading::DownLoadClick() {
  IdFTP1.events.onProgress = [this](std::int64_t count) { IdFTP1Work(count); };
  host_.SetCaption("Update...");

  while (IdFTP1.Connected() && !FTPView.empty()) {
    const TListItem row = FTPView.front();
    const std::string& name = row.Caption;
    const std::string& size = Cell(row, 0);
    const std::string& date = Cell(row, 1);
    const std::string& time = Cell(row, 2);
    const std::string& serverPath = Cell(row, 3);
    const std::string& clientPath = Cell(row, 4);

    if (Trim(FServerDir) != Trim(serverPath)) {
      FServerDir = serverPath;
      try {
        IdFTP1.ChangeDir(FServerDir);
      } catch (const std::exception&) {
        break;
      }
    }

    ResetGauge();
    ProgressBar1.SetMaxValue(StrToInt(size));
    ProgressBar1.SetValue(0);

    // The download goes into the part file; the installed file is touched only
    // when the part file has been verified against the row.
    const std::string target = clientPath + name;
    const std::string part = PartFile(target);
    bool fetched = false;
    try {
      DownloadInto(name, part);
      fetched = true;
      const TDateTime listedDate = StrToDate(date, FDateFormat);
      const TDateTime listed = listedDate + StrToTime(time, locale_.Time());
      if (const auto stamp = DateTimeToDosStamp(listed)) fs_.SetLocalDosStamp(part, *stamp);
    } catch (const std::exception&) {
      // Verified below like any download: what does not match the row is dropped.
    }

    bool current = false;
    try {
      current = !NeedsUpdate(clientPath, name + kPartSuffix, size, date, time);
    } catch (...) {
      fsutil::DeleteIfExists(fs_, part);
      throw;
    }
    if (fetched && current) {
      PutInPlace(part, target);
    } else {
      fsutil::DeleteIfExists(fs_, part);
    }

    FTPView.pop_front();
  }

  ResetGauge();
  FinishAndLaunch();
  host_.Close();
}

}  // namespace tolvane::update
