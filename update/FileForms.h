#pragma once
// The smaller forms a file of a release may be fetched in, as the list vouches
// for them: the compressed file (one zstd frame of the whole file) and patches
// (one zstd frame made with an earlier version of the file as its prefix). Each is
// named by a line before the file's FILE row, as SHA256 is, and lives beside the
// file on the server:
//
//   ZSTD <size> <sha256>                                         <name>.zst
//   PATCH <size> <sha256> <base size> <base sha256> <base date> <base time>
//                                                  <name>.<16 hex of base sha256>.zpatch
//
// Sizes are decimal digits, digests 64 hexadecimal digits; the base's date and
// time are written as its FILE row wrote them (the time is the rest of the line).
// A build that does not know these keywords ignores the lines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ReleaseSignature.h"

namespace tolvane::update {

struct CompressedForm {
  std::int64_t size = 0;
  platform::Sha256Digest digest{};
  bool operator==(const CompressedForm& o) const { return size == o.size && digest == o.digest; }
};

struct PatchForm {
  std::int64_t size = 0;
  platform::Sha256Digest digest{};
  // The version of the file the patch was made from.
  std::int64_t baseSize = 0;
  platform::Sha256Digest baseDigest{};
  std::string baseDate;
  std::string baseTime;
  bool operator==(const PatchForm& o) const {
    return size == o.size && digest == o.digest && baseSize == o.baseSize &&
           baseDigest == o.baseDigest && baseDate == o.baseDate && baseTime == o.baseTime;
  }
};

// A ZSTD or PATCH line's operand; nothing when a field is missing or unreadable.
std::optional<CompressedForm> ParseCompressedForm(const std::string& operand);
std::optional<PatchForm> ParsePatchForm(const std::string& operand);
// The operands as the publisher writes them (read back by the two above).
std::string CompressedFormOperand(const CompressedForm& form);
std::string PatchFormOperand(const PatchForm& form);

// The forms' names on the server, beside the file `name`.
std::string CompressedName(const std::string& name);
std::string PatchName(const std::string& name, const platform::Sha256Digest& baseDigest);

// A size field: 1 to 18 decimal digits, nothing else.
std::optional<std::int64_t> ParseFormSize(std::string_view text);

}  // namespace tolvane::update
