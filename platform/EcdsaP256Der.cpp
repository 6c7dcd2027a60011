#include "platform/EcdsaP256Der.h"

#include <algorithm>
#include <cstddef>

namespace tolvane::platform {

namespace {

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kInteger = 0x02;

// n, the order of P-256's base point, big-endian.
constexpr std::array<std::uint8_t, 32> kOrder = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool AtEnd() const { return at_ == bytes_.size(); }

  // The contents of the element at the reading point when it carries `tag` and a
  // short-form length that stays within the bytes; the reading point moves past it.
  std::optional<std::string_view> Element(std::uint8_t tag) {
    if (bytes_.size() - at_ < 2) return std::nullopt;
    if (static_cast<std::uint8_t>(bytes_[at_]) != tag) return std::nullopt;
    const std::size_t length = static_cast<std::uint8_t>(bytes_[at_ + 1]);
    if (length >= 0x80) return std::nullopt;
    if (bytes_.size() - at_ - 2 < length) return std::nullopt;
    const std::string_view contents = bytes_.substr(at_ + 2, length);
    at_ += 2 + length;
    return contents;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// A positive integer in minimal two's complement, below n, as 32 bytes.
std::optional<std::array<std::uint8_t, 32>> ScalarFrom(std::string_view contents) {
  if (contents.empty() || contents.size() > 33) return std::nullopt;
  const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(contents[i]); };
  if (byteAt(0) & 0x80) return std::nullopt;  // negative
  if (byteAt(0) == 0x00 && contents.size() > 1 && !(byteAt(1) & 0x80))
    return std::nullopt;  // a leading zero that only pads
  if (byteAt(0) == 0x00) contents.remove_prefix(1);
  if (contents.size() > 32) return std::nullopt;

  std::array<std::uint8_t, 32> value{};
  std::transform(contents.begin(), contents.end(), value.end() - contents.size(),
                 [](char c) { return static_cast<std::uint8_t>(c); });
  const bool zero = std::all_of(value.begin(), value.end(), [](std::uint8_t b) { return b == 0; });
  if (zero || !(value < kOrder)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<EcdsaP256Signature> ParseEcdsaP256Der(std::string_view der) {
  Reader outer(der);
  const std::optional<std::string_view> sequence = outer.Element(kSequence);
  if (!sequence || !outer.AtEnd()) return std::nullopt;

  Reader inner(*sequence);
  const std::optional<std::string_view> r = inner.Element(kInteger);
  if (!r) return std::nullopt;
  const std::optional<std::string_view> s = inner.Element(kInteger);
  if (!s || !inner.AtEnd()) return std::nullopt;

  const auto rValue = ScalarFrom(*r);
  const auto sValue = ScalarFrom(*s);
  if (!rValue || !sValue) return std::nullopt;
  return EcdsaP256Signature{*rValue, *sValue};
}

}  // namespace tolvane::platform
