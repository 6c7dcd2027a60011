#include "update/CustomerFolder.h"

// Before Places.h: GCC would read SignedKind::kCustomerFolder as shadowing Places.h's
// kVersionFile, an error in the Windows build.
#include "update/SignedKind.h"

#include <exception>
#include <memory>

#include "fsutil/FileHelpers.h"
#include "platform/skin/WindowLook.h"
#include "settings/NameValueLines.h"
#include "update/Convert.h"
#include "update/Places.h"
#include "update/ProgramVersion.h"
#include "update/ReleaseCheck.h"
#include "update/SignedKind.h"

namespace tolvane::update {

namespace {

// The gauge's maximum is a 32-bit integer: a size keeps its low 32 bits.
int LowInt32(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// The size of the file at `path` by its folder entry; nothing for none or a folder.
std::optional<std::uint64_t> LocalSize(platform::FileSystem& fs, const std::string& path) {
  std::optional<std::uint64_t> size;
  fs.FindEach(path, [&size](const platform::FindEntry& entry) {
    if ((entry.attributes & platform::kAttrDirectory) == 0) size = entry.size;
    return false;
  });
  return size;
}

}  // namespace

CustomerFolderResult CustomerFolder::Check(const std::string& companyCode,
                                           const std::string& serverFolder,
                                           const std::string& version) {
  if (Trim(companyCode).empty()) {
    s_.log.Event("no customer code: the customer folder is not checked");
    return {};
  }
  s_.host.SetCaption(platform::skin::kCaptionChecking);
  if (!Enter(serverFolder, companyCode)) return {};
  s_.gauge.Reset();
  return s_.keys.HasReleaseKey() ? CheckSigned(version) : CheckUnsigned(version);
}

CustomerFolderResult CustomerFolder::CheckUnsigned(const std::string& version) {
  CustomerFolderResult result;
  result.stopFlag = RemoteFileExists(kStopFlagFile);
  s_.log.Event(std::string("stop flag ") + (result.stopFlag ? "set" : "not set"));

  if (FetchFile(kVersionFile, "", kMaxVersionFileSize)) {
    if (const std::optional<std::string> offered = NewerVersionOffered(version)) {
      const std::string nextBuild = JoinPath(s_.fs.CurrentDirectory(), kNextBuild);
      s_.host.SetCaption(platform::skin::kCaptionUpdating);
      if (TakeOfferedNextBuild(nextBuild, *offered)) {
        result.nextBuildAccepted = VetNextBuild(nextBuild);
        if (!result.nextBuildAccepted) s_.fs.DeleteFile(nextBuild);
      } else {
        s_.log.Event("next build not fetched");
      }
    }
  }

  for (const std::string& logo : kLogoFiles) FetchLogo(logo);
  return result;
}

CustomerFolderResult CustomerFolder::CheckSigned(const std::string& version) {
  CustomerFolderResult result;
  const std::optional<VersionFile> signedFile = FetchSignedVersionFile();
  if (!signedFile) {
    s_.log.Event("no next build, no logo change, stop flag not set");
    return result;
  }
  // StopCheck.txt is not asked for: anyone on the line could add or remove it.
  result.stopFlag = signedFile->stopFlag;
  s_.log.Event(std::string("stop flag ") + (result.stopFlag ? "set" : "not set") +
               " by the signed version file");
  result.nextBuildAccepted = FetchVouchedNextBuild(*signedFile, version);
  if (result.nextBuildAccepted) result.nextBuildDigest = signedFile->nextBuild->digest;
  if (signedFile->logo) {
    TakeVouchedLogo(*signedFile->logo);
  } else {
    s_.log.Event("the signed version file names no logo: the installed one stays");
  }
  return result;
}

std::optional<VersionFile> CustomerFolder::FetchSignedVersionFile() {
  const std::optional<std::string> text =
      FetchSmallFile(s_.session, kVersionFile, static_cast<std::size_t>(kMaxVersionFileSize));
  if (!text) {
    s_.log.Event(std::string(kVersionFile) + " not fetched or larger than " +
                 std::to_string(kMaxVersionFileSize) + " bytes");
    return std::nullopt;
  }
  const std::optional<std::string> signature =
      FetchSmallFile(s_.session, SignatureName(kVersionFile), kMaxSignatureSize);
  if (!signature) {
    s_.log.Event(std::string(kVersionFile) + " refused: its signature is missing");
    return std::nullopt;
  }
  if (!SignatureVerifies(SignedDigest(SignedKind::kCustomerFolder, *text, s_.keys), signature,
                         s_.keys)) {
    s_.log.Event(std::string(kVersionFile) + " refused: its signature does not verify");
    return std::nullopt;
  }
  return ReadVersionFile(*text, s_.locale);
}

bool CustomerFolder::FetchVouchedNextBuild(const VersionFile& signedFile,
                                           const std::string& version) {
  const bool newer = IsNewerVersion(signedFile.version, version);
  s_.log.Event("signed version file offers \"" + signedFile.version + "\", this build is \"" +
               version + "\": " + (newer ? "newer" : "not newer"));
  if (!newer) return false;
  if (!signedFile.nextBuild) {
    s_.log.Event("next build not fetched: the signed version file vouches for none");
    return false;
  }
  const std::string nextBuild = JoinPath(s_.fs.CurrentDirectory(), kNextBuild);
  s_.host.SetCaption(platform::skin::kCaptionUpdating);
  if (LocalFileIs(nextBuild, *signedFile.nextBuild)) {
    s_.log.Event(std::string(kNextBuild) +
                 " beside the updater is the signed one: not fetched again");
  } else {
    fsutil::DeleteIfExists(s_.fs, nextBuild);
    if (!FetchVouched(*signedFile.nextBuild, s_.fs.CurrentDirectory())) {
      s_.log.Event("next build not fetched");
      return false;
    }
  }
  // The bytes are the vouched ones; a publisher who vouched for the wrong build
  // must still not set every client restarting into it.
  const std::optional<std::string> bytes = s_.fs.ReadWholeFile(nextBuild);
  const std::optional<std::string> said =
      bytes && static_cast<std::int64_t>(bytes->size()) <= kMaxNextBuildSize
          ? ReadProgramVersion(*bytes)
          : std::nullopt;
  if (said != signedFile.version) {
    s_.log.Event("next build refused: it says it is version \"" + said.value_or("") +
                 "\", the signed version file names \"" + signedFile.version + "\"");
    s_.fs.DeleteFile(nextBuild);
    return false;
  }
  const bool accepted = VetNextBuild(nextBuild);
  if (!accepted) s_.fs.DeleteFile(nextBuild);
  return accepted;
}

void CustomerFolder::TakeVouchedLogo(const VouchedFile& logo) {
  const std::string local = JoinPath(kProductFolderBare, logo.name);
  if (LocalFileIs(local, logo)) {
    s_.log.Event(logo.name + " is the signed one: not fetched");
  } else if (!FetchVouched(logo, kProductFolderBare)) {
    s_.log.Event(logo.name + " not taken: the installed logo stays");
    return;
  }
  KeepOnlyLogo(logo.name);
}

bool CustomerFolder::FetchVouched(const VouchedFile& file, const std::string& folder) {
  if (!s_.session.Connected()) return false;
  s_.gauge.SetMaxValue(LowInt32(file.size));
  const bool fetched = s_.download.Fetch(file.name, JoinPath(folder, file.name),
                                         {file.size, file.digest}, SafeDownload::WhenComplete);
  s_.log.Event(
      "download " + file.name + ": " + std::to_string(s_.download.LastBytes()) + " bytes, " +
      (fetched ? std::string("done, as signed") : "failed (" + s_.download.LastFailure() + ")"));
  return fetched;
}

bool CustomerFolder::LocalFileIs(const std::string& path, const VouchedFile& file) {
  // The size first, from the folder entry: a large planted file is never read.
  if (LocalSize(s_.fs, path) != static_cast<std::uint64_t>(file.size)) return false;
  const std::optional<std::string> bytes = s_.fs.ReadWholeFile(path);
  if (!bytes || static_cast<std::int64_t>(bytes->size()) != file.size) return false;
  return Sha256Of(*bytes, s_.keys) == file.digest;
}

bool CustomerFolder::VetNextBuild(const std::string& nextBuild) {
  // Code fetched over plain FTP runs only when it passes the trust check; a build
  // that is this very program would only restart it, run after run.
  if (s_.trust.IsRunningBuild(nextBuild)) {
    s_.log.Event("next build refused: it is the running build itself");
    return false;
  }
  if (!s_.trust.AcceptsNextBuild(nextBuild)) {
    s_.log.Event("next build refused: its code signature does not match this build's signer");
    return false;
  }
  s_.log.Event("next build accepted");
  return true;
}

bool CustomerFolder::Enter(const std::string& serverFolder, const std::string& companyCode) {
  const std::string folder = CustomerFolderOf(serverFolder, companyCode);
  if (!s_.session.Connected()) {
    s_.log.Event("customer folder not checked: not connected");
    return false;
  }
  try {
    s_.session.ChangeDir(folder);
  } catch (const std::exception& e) {
    s_.log.Event("customer folder " + folder + " not entered: " + e.what());
    return false;
  }
  s_.log.Event("customer folder " + folder + " entered");
  return true;
}

bool CustomerFolder::RemoteFileExists(const std::string& name) {
  try {
    return s_.session.Size(name) > 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool CustomerFolder::FetchFile(const std::string& name, const std::string& folder,
                               std::int64_t maxSize) {
  const std::string dir = folder.empty() ? s_.fs.CurrentDirectory() : folder;
  const std::optional<std::int64_t> size = RemoteSize(name, maxSize);
  return size && Download(name, dir, *size);
}

std::optional<std::int64_t> CustomerFolder::RemoteSize(const std::string& name,
                                                       std::int64_t maxSize) {
  if (!s_.session.Connected()) return std::nullopt;
  std::int64_t size = 0;
  try {
    size = s_.session.Size(name);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // The size goes through the gauge, whose maximum keeps 32 bits: a size whose
  // low half reads -1 counts as missing.
  s_.gauge.SetMaxValue(LowInt32(size));
  if (s_.gauge.MaxValue() == -1) return std::nullopt;
  if (size > maxSize) {
    s_.log.Event(name + " refused: " + std::to_string(size) + " bytes is more than " +
                 std::to_string(maxSize));
    return std::nullopt;
  }
  return size;
}

bool CustomerFolder::TakeOfferedNextBuild(const std::string& nextBuild,
                                          const std::string& offered) {
  const std::optional<std::int64_t> size = RemoteSize(kNextBuild, kMaxNextBuildSize);
  if (size && LocalSize(s_.fs, nextBuild) == static_cast<std::uint64_t>(*size)) {
    // Whole as the server answers it, and the build the version file names: a
    // copy mode stopped before it finished left it, and it can run as fetched.
    const std::optional<std::string> bytes = s_.fs.ReadWholeFile(nextBuild);
    if (bytes && static_cast<std::int64_t>(bytes->size()) == *size &&
        ReadProgramVersion(*bytes) == offered) {
      s_.log.Event(std::string(kNextBuild) + " beside the updater is whole and says version \"" +
                   offered + "\": not fetched again");
      return true;
    }
  }
  fsutil::DeleteIfExists(s_.fs, nextBuild);
  return size && Download(kNextBuild, s_.fs.CurrentDirectory(), *size);
}

bool CustomerFolder::Download(const std::string& name, const std::string& folder,
                              std::int64_t size) {
  const bool fetched = s_.download.Fetch(name, JoinPath(folder, name), {size, std::nullopt},
                                         SafeDownload::WhenComplete);
  s_.log.Event("download " + name + ": " + std::to_string(s_.download.LastBytes()) + " bytes, " +
               (fetched ? std::string("done") : "failed (" + s_.download.LastFailure() + ")"));
  return fetched;
}

std::optional<std::string> CustomerFolder::NewerVersionOffered(const std::string& version) {
  const std::string path = JoinPath(s_.fs.CurrentDirectory(), kVersionFile);
  // A version file that cannot be read back names no version.
  const auto text = s_.fs.ReadWholeFile(path);
  const std::string offered = text ? OfferedVersion(*text, s_.locale) : std::string();
  const bool newer = IsNewerVersion(offered, version);
  s_.log.Event("version file offers \"" + offered + "\", this build is \"" + version +
               "\": " + (newer ? "newer" : "not newer"));
  s_.fs.DeleteFile(path);
  if (!newer) return std::nullopt;
  return offered;
}

void CustomerFolder::FetchLogo(const std::string& name) {
  const std::string local = JoinPath(kProductFolderBare, name);
  if (const auto stamp = s_.fs.LocalDosStamp(local)) {
    const platform::LocalDate today = s_.clock.Today();
    const auto todayValue = TryEncodeDate(today.year, today.month, today.day);
    if (todayValue && DateToStr(DosStampToDateTime(*stamp)) == DateToStr(*todayValue)) {
      s_.log.Event(name + " is from today: not fetched");
      return;
    }
  }
  if (FetchFile(name, kProductFolderBare, kMaxLogoSize)) KeepOnlyLogo(name);
}

void CustomerFolder::KeepOnlyLogo(const std::string& keep) {
  for (const std::string& logo : kLogoFiles) {
    if (logo != keep) s_.fs.DeleteFile(JoinPath(kProductFolderBare, logo));
  }
}

}  // namespace tolvane::update
