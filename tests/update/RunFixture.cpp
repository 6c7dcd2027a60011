#include "tests/update/RunFixture.h"

#include <fstream>
#include <iterator>

#include "fsutil/FileHelpers.h"
#include "platform/DosStamp.h"
#include "settings/SettingsBlock.h"
#include "update/HandOff.h"
#include "update/Places.h"

namespace tolvane::testing {

namespace {

class QuotaFile : public platform::WritableFile {
 public:
  QuotaFile(std::unique_ptr<platform::WritableFile> inner, std::optional<std::int64_t>& quota)
      : inner_(std::move(inner)), quota_(quota) {}
  void Write(const char* data, std::size_t size) override {
    if (quota_) {
      if (*quota_ < static_cast<std::int64_t>(size)) {
        throw platform::IoFailure(platform::kErrorDiskFull);
      }
      *quota_ -= static_cast<std::int64_t>(size);
    }
    inner_->Write(data, size);
  }
  void Flush() override { inner_->Flush(); }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<platform::WritableFile> inner_;
  std::optional<std::int64_t>& quota_;
};

}  // namespace

std::unique_ptr<platform::WritableFile> HashCountingFileSystem::Limited(
    const std::string& path, std::unique_ptr<platform::WritableFile> file) {
  const bool partFile = path.find(update::kPartPrefix) != std::string::npos && path.size() > 4 &&
                        path.compare(path.size() - 4, 4, ".tmp") == 0;
  if (!partFile) return file;
  return std::make_unique<QuotaFile>(std::move(file), writeQuota);
}

DiskFixture::DiskFixture() : fs(root.path() + "/disk", "C:\\Work") {}

void RunFixture::MakeWindow(net::ServerSession& ftp, net::ServerProbe& probe,
                            std::vector<std::string> arguments, const std::string& settings,
                            const std::string& version) {
  const update::RunServices services{fs,  locale, clock, shell, host,
                                     ftp, probe,  trust, keys,  transports};
  window = std::make_unique<update::UpdateWindow>(
      services, update::RunInputs{std::move(arguments),
                                  settings::EncipherSettings(settings, kTestPassphrase) + "\r\n",
                                  kTestPassphrase, version, minimumSerial});
  host.Attach(window.get());
}

void DiskFixture::WriteLocal(const std::string& winPath, const std::string& content,
                             std::optional<std::uint32_t> dosStamp) {
  fsutil::MakeDirChain(fs, winPath);
  auto file = fs.CreateOrTruncate(winPath);
  file->Write(content.data(), content.size());
  file->Close();
  // The stamp is set after Close, since writing would move the file's time on again.
  if (dosStamp) {
    ASSERT_TRUE(fs.SetLocalDosStamp(winPath, *dosStamp)) << winPath;
  }
}

std::optional<std::string> DiskFixture::ReadLocal(const std::string& winPath) {
  return fs.ReadWholeFile(winPath);
}

// A folder of that name does not count as a file.
bool DiskFixture::LocalExists(const std::string& winPath) {
  const auto attributes = fs.Attributes(winPath);
  return attributes && (*attributes & platform::kAttrDirectory) == 0;
}

std::uint32_t DosStamp(int year, int month, int day, int hour, int minute, int second) {
  return platform::PackDosStamp({year, month, day, hour, minute, second}).value();
}

void RunFixture::InstallMainClient(const std::string& content) {
  WriteLocal("C:\\Ombrix\\Tessaline\\Halvenor.exe", content);
}

// The ticket follows the fixture's clock, so the clock must show the same day here as in the run.
std::string RunFixture::ExpectedLine(bool stopFlag) const {
  return std::to_string(update::LaunchTicket(clock.Today())) + " ` " + (stopFlag ? "999" : "0") +
         " 192.0.2.10 800  ` 555-010 `";
}

}  // namespace tolvane::testing
