#include "update/VersionFileFetch.h"

// Before Places.h: GCC would read SignedKind::kCustomerFolder as shadowing Places.h's
// kVersionFile, an error in the Windows build.
#include "update/SignedKind.h"

#include "update/Convert.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"

namespace tolvane::update {

const char* VersionFileStateText(VersionFileState state) {
  switch (state) {
    case VersionFileState::kNotFetched:
      return "missing";
    case VersionFileState::kRead:
      return "not checked (builds without release keys read only its version)";
    case VersionFileState::kSigned:
      return "signed";
    case VersionFileState::kUnsigned:
      return "signature missing";
    case VersionFileState::kSignatureFails:
      return "signature bad";
    case VersionFileState::kOtherCustomer:
      return "signed for another customer";
    case VersionFileState::kNotNewer:
      return "signed, but without a serial or with an older one";
  }
  return "?";
}

std::optional<VersionFile> VersionFileFetch::Plain(VersionFileState& state) {
  const std::string folder = s_.fs.CurrentDirectory();
  const std::optional<std::int64_t> size = files_.RemoteSize(kVersionFile, kMaxVersionFileSize);
  if (!size || !files_.Fetch({kVersionFile, folder, *size, std::nullopt})) return std::nullopt;
  const std::string path = JoinPath(folder, kVersionFile);
  // A version file that cannot be read back names no version.
  const auto text = s_.fs.ReadWholeFile(path);
  s_.fs.DeleteFile(path);
  state = VersionFileState::kRead;
  VersionFile offer;
  offer.version = text ? OfferedVersion(*text, s_.locale) : std::string();
  return offer;
}

std::optional<VersionFile> VersionFileFetch::Signed(const std::string& companyCode,
                                                    VersionFileState& state) {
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
    state = VersionFileState::kUnsigned;
    s_.log.Event(std::string(kVersionFile) + " refused: its signature is missing");
    return std::nullopt;
  }
  if (!SignatureVerifies(SignedDigest(SignedKind::kCustomerFolder, *text, s_.keys), signature,
                         s_.keys)) {
    state = VersionFileState::kSignatureFails;
    s_.log.Event(std::string(kVersionFile) + " refused: its signature does not verify");
    return std::nullopt;
  }
  const VersionFile file = ReadVersionFile(*text, s_.locale);
  // A folder copied from another customer's carries a valid signature: the code
  // inside it says whose it is.
  if (Trim(file.customerCode) != Trim(companyCode)) {
    state = VersionFileState::kOtherCustomer;
    s_.log.Event(std::string(kVersionFile) + " refused: it is signed for " +
                 (Trim(file.customerCode).empty() ? std::string("no customer")
                                                  : "customer \"" + file.customerCode + "\"") +
                 ", this build is for \"" + Trim(companyCode) + "\"");
    return std::nullopt;
  }
  if (const auto why = SerialRefusal(file, *text)) {
    state = VersionFileState::kNotNewer;
    s_.log.Event(std::string(kVersionFile) + " refused: " + *why);
    return std::nullopt;
  }
  state = VersionFileState::kSigned;
  return file;
}

std::optional<std::string> VersionFileFetch::SerialRefusal(const VersionFile& file,
                                                           const std::string& text) {
  if (file.serial == 0) return std::string("it has no Serial");
  // Without a kept state (the publisher's check) the serial is only read.
  if (s_.releaseState == nullptr) return std::nullopt;
  std::optional<ReleaseState>& kept = *s_.releaseState;
  if (!kept) kept = ReleaseState::Load(s_.fs, s_.minimumSerial);
  const std::optional<platform::Sha256Digest> digest = Sha256Of(text, s_.keys);
  if (!kept || !digest) return std::string("the release state cannot be read");
  if (auto why = kept->CustomerFolderRefusal(file.serial, *digest)) return why;
  kept->AcceptCustomerFolder(file.serial, *digest);
  // An older folder replayed after this run must meet the serial on the disk. One
  // that cannot be kept there still passed the check against the kept one.
  if (kept->Changed() && !kept->Save(s_.fs)) {
    s_.log.Event(std::string("the version file's serial could not be kept in ") +
                 kReleaseStateFile);
  }
  return std::nullopt;
}

}  // namespace tolvane::update
