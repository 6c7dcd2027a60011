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
//   CompanyCode=C001
//   Serial=12
//
// Names compare without regard to letter case, the first line of a name counts,
// other lines are ignored: builds without keys read the same file.
//
// The fields are one table (VersionFileFields): how each is read, written,
// compared and told, which builds act on it and which customer-folder files it
// vouches for. The client's reading, the publisher's writing, its read-back, the
// upload order and the server check all go through it, so a new field is one row
// there plus the code that acts on it.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Locale.h"
#include "platform/ReleaseSignature.h"

namespace tolvane::update {

// A version file names one version: anything larger is not one.
inline constexpr std::int64_t kMaxVersionFileSize = 64 * 1024;
// What any build fetches from the customer folder at the most.
inline constexpr std::int64_t kMaxNextBuildSize = 64 * 1024 * 1024;
inline constexpr std::int64_t kMaxLogoSize = 4 * 1024 * 1024;

inline constexpr const char* kVersionKey = "Tolvane";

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
  // The customer code the file is signed for and its serial, which only goes up
  // for that customer: a build with release keys takes nothing from a file for
  // another code or for none, nor one older than the last it took.
  std::string customerCode;  // CompanyCode=C001; "" when there is none
  std::uint64_t serial = 0;  // Serial=12; 0 when there is none
};

// How one field's lines read in a text.
enum class FieldReading {
  kAbsent,      // none of its lines has a value
  kRead,        // its lines read as a value the publisher writes
  kUnreadable,  // its lines are there but clients cannot take them: as if absent
};

// Which builds act on a field.
enum class ActedOnBy { kEveryBuild, kBuildsWithKeys };

// When the files a field vouches for go up, before the version file that vouches
// for them: the other customer files first, then the next build.
enum class CustomerUploadStep { kOtherFilesStep, kNextBuildStep };

// The value of a line by name, as clients look names up; "" for none.
using LineValue = std::function<std::string(const char* name)>;

struct VersionFileField {
  // Every member is given: a row that leaves one out does not compile.
  VersionFileField(const char* whatIs, std::vector<const char*> lineNames, ActedOnBy actors,
                   const char* unreadable, std::vector<std::string> vouchedFiles,
                   CustomerUploadStep uploadStep,
                   FieldReading (*reader)(const LineValue&, VersionFile&),
                   std::vector<std::string> (*writer)(const VersionFile&),
                   bool (*equal)(const VersionFile&, const VersionFile&),
                   std::string (*teller)(const VersionFile&),
                   const std::optional<VouchedFile>* (*vouchedOf)(const VersionFile&))
      : what(whatIs),
        names(std::move(lineNames)),
        actedOnBy(actors),
        whenUnreadable(unreadable),
        files(std::move(vouchedFiles)),
        step(uploadStep),
        read(reader),
        write(writer),
        same(equal),
        tell(teller),
        vouched(vouchedOf) {}

  const char* what;                // the field in a sentence: "next build"
  std::vector<const char*> names;  // its lines, in the order written
  ActedOnBy actedOnBy;
  const char* whenUnreadable;      // what clients do when its lines cannot be taken
  std::vector<std::string> files;  // the customer-folder files it may vouch for
  CustomerUploadStep step;         // when those go up
  // Sets the field of `into` from the lines; leaves it as it is unless kRead.
  FieldReading (*read)(const LineValue& value, VersionFile& into);
  // The values of `names` for the file, in order; empty: the field is not written.
  std::vector<std::string> (*write)(const VersionFile& file);
  bool (*same)(const VersionFile& a, const VersionFile& b);
  // The field's value for the publisher: "1.4", "mark.png (20480 bytes)", "off".
  std::string (*tell)(const VersionFile& file);
  // The file it vouches for, when it is one that does; null for the others.
  const std::optional<VouchedFile>* (*vouched)(const VersionFile& file);
};

const std::vector<VersionFileField>& VersionFileFields();

// The version a version file's text offers: the value of its kVersionKey line,
// the name compared as `locale` compares text; empty when it names none.
std::string OfferedVersion(const std::string& versionFileText, const platform::Locale& locale);

// Versions compare as text, byte by byte as unsigned values, a proper prefix
// being less: "1.10" is not newer than "1.9".
bool IsNewerVersion(const std::string& offered, const std::string& running);

// Reads every field of the table. A next build or logo whose size is not a
// decimal number from 1 to its bound, whose digest is not 64 hexadecimal digits,
// or a logo name that is not one of the logo kinds, is left out.
VersionFile ReadVersionFile(const std::string& text, const platform::Locale& locale);

// How each field of the table (by its index) reads in `text`.
std::vector<FieldReading> ReadFieldReadings(const std::string& text,
                                            const platform::Locale& locale);

// The file's text, CR LF line ends, every field of the table that has a value.
std::string WriteVersionFile(const VersionFile& file);

// Every field of the table the same.
bool SameVersionFile(const VersionFile& a, const VersionFile& b);

// "version 1.4, next build 1572864 bytes, logo mark.png (20480 bytes), stop flag off".
std::string TellVersionFile(const VersionFile& file);

// The step a customer-folder file goes up at, when a field vouches for it.
std::optional<CustomerUploadStep> UploadStepOf(const std::string& customerFile);

}  // namespace tolvane::update
