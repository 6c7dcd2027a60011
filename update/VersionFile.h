#pragma once
// The customer folder's version file (vercheck.txt): Name=Value lines. Every
// build reads the version offered from its "Tolvane" line. A build with release
// keys acts on the customer folder only through a signed version file
// (vercheck.txt.sig beside it, of SignedKind::kCustomerFolder), which also names
// the next build's size and digest, the logo's name, size and digest, and the
// stop flag:
//
//   Tolvane=1.4
//   NextBuildSize=1572864
//   NextBuildSha256=<64 hexadecimal digits>
//   Logo=mark.png
//   LogoSize=20480
//   LogoSha256=<64 hexadecimal digits>
//   StopFlag=0
//
// Names compare without regard to letter case, the first line of a name counts,
// other lines are ignored: builds without keys read the same file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Locale.h"
#include "platform/ReleaseSignature.h"

namespace tolvane::update {

// A version file names one version: anything larger is not one.
inline constexpr std::int64_t kMaxVersionFileSize = 64 * 1024;
// What any build fetches from the customer folder at the most.
inline constexpr std::int64_t kMaxNextBuildSize = 64 * 1024 * 1024;
inline constexpr std::int64_t kMaxLogoSize = 4 * 1024 * 1024;

inline constexpr const char* kVersionKey = "Tolvane";
inline constexpr const char* kNextBuildSizeKey = "NextBuildSize";
inline constexpr const char* kNextBuildSha256Key = "NextBuildSha256";
inline constexpr const char* kLogoKey = "Logo";
inline constexpr const char* kLogoSizeKey = "LogoSize";
inline constexpr const char* kLogoSha256Key = "LogoSha256";
inline constexpr const char* kStopFlagKey = "StopFlag";

// The logo's file names on the server and on the disk, one a kind; when the
// server holds several, the last one fetched stays.
inline const std::array<std::string, 5> kLogoFiles{"mark.png", "mark.jpg", "mark.gif", "mark.bmp",
                                                   "mark.ico"};

// A file the signed version file vouches for.
struct VouchedFile {
  std::string name;
  std::int64_t size = 0;
  platform::Sha256Digest digest{};
};

struct VersionFile {
  std::string version;                   // "" when there is no Tolvane line
  std::optional<VouchedFile> nextBuild;  // Quendro.exe, when size and digest are valid
  std::optional<VouchedFile> logo;       // one of the logo kinds, when all three are valid
  bool stopFlag = false;                 // StopFlag=1
};

// The version a version file's text offers: the value of its kVersionKey line,
// the name compared as `locale` compares text; empty when it names none.
std::string OfferedVersion(const std::string& versionFileText, const platform::Locale& locale);

// Versions compare as text, byte by byte as unsigned values, a proper prefix
// being less: "1.10" is not newer than "1.9".
bool IsNewerVersion(const std::string& offered, const std::string& running);

// Reads the lines above. A next build or logo whose size is not a decimal number
// from 1 to its bound, whose digest is not 64 hexadecimal digits, or a logo name
// that is not one of the logo kinds, is left out.
VersionFile ReadVersionFile(const std::string& text, const platform::Locale& locale);

// The file's text, CR LF line ends, every line above that has a value.
std::string WriteVersionFile(const VersionFile& file);

}  // namespace tolvane::update
