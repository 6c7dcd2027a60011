// The upgrade list's interpreter and the freshness test of a local file.

#include <new>

#include "fsutil/FileHelpers.h"
#include "update/Convert.h"
#include "update/DownLoad.h"
#include "update/UpgradeList.h"

namespace tolvane::update {

namespace {

// Forces a value out of any wider register into a double, so that two date-times
// built the same way compare equal on every target (i686 computes in x87 registers).
double AsDouble(double value) {
  volatile double stored = value;
  return stored;
}

}  // namespace

void TfmDownloading::RunUpgradeList() {
  ProgressBar1.SetValue(0);
  ProgressBar1.SetMaxValue(static_cast<int>(ListBox1.size()));
  std::string serverPath;
  std::string clientPath;
  while (!ListBox1.empty()) {
    ProgressBar1.SetValue(ProgressBar1.Value() + 1);
    host_.ProcessMessages();
    const ListCommand command = SplitCommand(ListBox1.front());
    if (command.keyword == "SPATH") {
      serverPath = WithTrailingSeparator(command.operand, '/');
    } else if (command.keyword == "CPATH") {
      clientPath = WithTrailingSeparator(command.operand, '\\');
    } else if (command.keyword == "FILE") {
      const FileFields f = SplitFileFields(command.operand);
      if (NeedsUpdate(clientPath, f.name, f.size, f.date, f.time)) {
        try {
          FTPView.push_back(TListItem{f.name, {f.size, f.date, f.time, serverPath, clientPath}});
        } catch (const std::bad_alloc&) {
          // A row that cannot be added is left out; the list goes on.
        }
      }
    } else if (command.keyword == "DFILE") {
      fsutil::DeleteFilesByMask(fs_, command.operand);
    } else if (command.keyword == "MKDIR") {
      fsutil::MakeDirChain(fs_, command.operand);
    }
    // Only a line whose command finished leaves the list: after an error the
    // failing line is still the first.
    ListBox1.pop_front();
  }
}

bool TfmDownloading::NeedsUpdate(const std::string& clientPath, const std::string& name,
                                 const std::string& size, const std::string& date,
                                 const std::string& time) {
  const std::string local = clientPath + name;
  // A folder, or a file dated before 1980, has no stamp and counts as missing.
  const auto stamp = fs_.LocalDosStamp(local);
  if (!stamp) return true;

  std::int64_t length = 0;
  try {
    length = fs_.LengthOpenedForReadWrite(local);
  } catch (const platform::IoFailure& failure) {
    throw fsutil::EInOutError(failure.code());
  }

  // The date is read before the time: an unreadable date is the error reported.
  const TDateTime listedDate = StrToDate(date, FDateFormat);
  const TDateTime listed = AsDouble(listedDate + StrToTime(time, locale_.Time()));
  const TDateTime stamped = AsDouble(DosStampToDateTime(*stamp));
  if (listed != stamped) return true;

  return StrToInt(size) != length;
}

}  // namespace tolvane::update
