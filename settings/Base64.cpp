/*
 * Converts between bytes and Base64 text by packing each group into the low 24 bits of one 32-bit
 * word: three bytes on one side, four six-bit characters on the other. Encoding looks its
 * characters up in kAlphabet, while decoding computes the same positions in ValueOf, so the two
 * must stay in step. Neither direction reports an error: malformed text just decodes to other or
 * fewer bytes.
 */
#include "settings/Base64.h"

#include <cstdint>

namespace tolvane::settings {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A character outside the alphabet counts as 0; a well-formed block has none.
std::uint32_t ValueOf(char c) {
  // The ranges follow the order of kAlphabet: 'T' gives 19 and '5' gives 5 + 52 = 57.
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

}  // namespace

std::string Base64Decode(std::string_view text) {
  const std::size_t groups = text.size() / 4;
  std::string out;
  out.reserve(groups * 3);
  for (std::size_t g = 0; g < groups; ++g) {
    const char* c = text.data() + 4 * g;
    // "=" in the first or second place leaves no whole byte: the group gives nothing.
    if (c[0] == '=' || c[1] == '=') continue;
    // "TWE=" gives 19, 22, 4 and 0, so bits is 0x4D6100: 0x4D and 0x61 go out and the padding's
    // zero is never used.
    const std::uint32_t bits =
        (ValueOf(c[0]) << 18) | (ValueOf(c[1]) << 12) | (ValueOf(c[2]) << 6) | ValueOf(c[3]);
    out.push_back(static_cast<char>((bits >> 16) & 0xFF));
    if (c[2] == '=') continue;
    out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (c[3] == '=') continue;
    out.push_back(static_cast<char>(bits & 0xFF));
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Each char becomes unsigned before it is widened; where char is signed, 0x80 and above would
    // otherwise carry sign bits over the rest of the group.
    const std::uint32_t bits = (std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16) |
                               (std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8) |
                               std::uint32_t{static_cast<std::uint8_t>(bytes[i + 2])};
    out.push_back(kAlphabet[(bits >> 18) & 63]);
    out.push_back(kAlphabet[(bits >> 12) & 63]);
    out.push_back(kAlphabet[(bits >> 6) & 63]);
    out.push_back(kAlphabet[bits & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t bits = std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16;
    if (rest == 2) bits |= std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8;
    out.push_back(kAlphabet[(bits >> 18) & 63]);
    out.push_back(kAlphabet[(bits >> 12) & 63]);
    // A single left byte 0x4D gives "TQ==": the second character holds its low four bits followed
    // by four zero bits.
    out.push_back(rest == 2 ? kAlphabet[(bits >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace tolvane::settings
