// A downloaded program's version, read from the bytes the server sent as the next
// build checks it. Beyond no crash: every read lies inside the file, is bounded and
// one of a few; reading in ranges and reading the whole file in memory agree; and a
// version found is non-empty, well-formed UTF-8 without a zero byte. The input also
// goes to the version resource's block reader alone, so mutations reach it directly.
//
// Input: the program file's bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "update/ProgramVersion.h"
#include "update/VersionResource.h"

namespace {

using tolvane::fuzz::Require;
using tolvane::update::ProgramVersionInfo;

// DOS header, PE header, optional header, section table, the type table and its
// entries, the name and language tables, the data entry, the data.
constexpr int kMostReads = 10;

// RFC 3629: no overlong form, no surrogate, nothing above U+10FFFF.
bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += length;
  }
  return true;
}

void CheckVersion(const std::optional<ProgramVersionInfo>& info) {
  if (!info) return;
  Require(!info->productVersion.empty(), "a version found is not empty");
  Require(info->productVersion.find('\0') == std::string::npos, "a version has no zero byte");
  Require(IsUtf8(info->productVersion), "a version is well-formed UTF-8");
}

bool Same(const std::optional<ProgramVersionInfo>& a, const std::optional<ProgramVersionInfo>& b) {
  if (!a || !b) return !a && !b;
  return a->productVersion == b->productVersion && a->fixedProductVersion == b->fixedProductVersion;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  int reads = 0;
  const tolvane::update::FileRangeReader read =
      [&](std::uint64_t offset, std::size_t count) -> std::optional<std::string> {
    Require(offset <= file.size() && count <= file.size() - offset, "reads stay inside the file");
    Require(count > 0 && count <= tolvane::update::kMaxProgramVersionRead, "each read is bounded");
    Require(++reads <= kMostReads, "a file takes a few reads");
    return std::string(file.substr(static_cast<std::size_t>(offset), count));
  };
  const std::optional<ProgramVersionInfo> ranged =
      tolvane::update::ReadProgramVersionInfo(read, file.size());
  CheckVersion(ranged);
  Require(Same(ranged, tolvane::update::ReadProgramVersionInfo(file)),
          "ranged and in-memory readings agree");

  CheckVersion(tolvane::update::ParseVersionResource(file));
  return 0;
}
