#include "update/FileForms.h"

#include "update/ReleaseCheck.h"

namespace tolvane::update {

namespace {

// The next blank-separated field of `rest`, cut off with its blank; empty when
// there is none.
std::string TakeField(std::string& rest) {
  const std::size_t space = rest.find(' ');
  std::string field = rest.substr(0, space);
  rest.erase(0, space == std::string::npos ? rest.size() : space + 1);
  return field;
}

}  // namespace

std::optional<std::int64_t> ParseFormSize(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<CompressedForm> ParseCompressedForm(const std::string& operand) {
  std::string rest = operand;
  const std::optional<std::int64_t> size = ParseFormSize(TakeField(rest));
  const std::optional<platform::Sha256Digest> digest = ParseSha256Hex(rest);
  if (!size || !digest) return std::nullopt;
  return CompressedForm{*size, *digest};
}

std::optional<PatchForm> ParsePatchForm(const std::string& operand) {
  std::string rest = operand;
  const std::optional<std::int64_t> size = ParseFormSize(TakeField(rest));
  const std::optional<platform::Sha256Digest> digest = ParseSha256Hex(TakeField(rest));
  const std::optional<std::int64_t> baseSize = ParseFormSize(TakeField(rest));
  const std::optional<platform::Sha256Digest> baseDigest = ParseSha256Hex(TakeField(rest));
  std::string date = TakeField(rest);
  if (!size || !digest || !baseSize || !baseDigest || date.empty() || rest.empty()) {
    return std::nullopt;
  }
  return PatchForm{*size, *digest, *baseSize, *baseDigest, std::move(date), std::move(rest)};
}

std::string CompressedFormOperand(const CompressedForm& form) {
  return std::to_string(form.size) + " " + Sha256Hex(form.digest);
}

std::string PatchFormOperand(const PatchForm& form) {
  return std::to_string(form.size) + " " + Sha256Hex(form.digest) + " " +
         std::to_string(form.baseSize) + " " + Sha256Hex(form.baseDigest) + " " + form.baseDate +
         " " + form.baseTime;
}

std::string CompressedName(const std::string& name) { return name + ".zst"; }

std::string PatchName(const std::string& name, const platform::Sha256Digest& baseDigest) {
  return name + "." + Sha256Hex(baseDigest).substr(0, 16) + ".zpatch";
}

}  // namespace tolvane::update
