/*
 * Builds DER signatures from 32-byte big-endian numbers, both correct and deliberately wrong.
 * Signature() nests Tlv() around IntegerContents(); PairOf() goes the other way and proves its
 * result by encoding it again. MalformedEncodings() starts from a correct signature and alters its
 * bytes, its lengths or the numbers in it. The helpers keep no state, but their checks are test
 * expectations that record a failure and carry on, so a value comes back even then.
 */
#include "tests/signing/DerBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace tolvane::testing {

Scalar Order() {
  return {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
          0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
}

// OrderMinus(1), ending in 0x50, is the largest value a signature may hold. Only the last byte is
// touched, so k must not exceed 0x51.
Scalar OrderMinus(std::uint8_t k) {
  Scalar n = Order();
  n[31] = static_cast<std::uint8_t>(n[31] - k);  // n ends in 0x51: no borrow for small k
  return n;
}

Scalar OrderPlus(std::uint8_t k) {
  Scalar n = Order();
  n[31] = static_cast<std::uint8_t>(n[31] + k);  // no carry for k below 0xAE
  return n;
}

Scalar Small(std::uint8_t value) {
  Scalar s{};
  s[31] = value;
  return s;
}

// The length is one byte, and from 0x80 on it would announce the long form instead. Correct
// signatures stay well below that: two 33-byte integers with their headers make 70 bytes.
std::string Tlv(std::uint8_t tag, const std::string& contents) {
  EXPECT_LT(contents.size(), 0x80u) << "short-form lengths only";
  return std::string(1, static_cast<char>(tag)) +
         std::string(1, static_cast<char>(contents.size())) + contents;
}

std::string IntegerContents(const Scalar& value) {
  // Skips the leading zero bytes. For the value zero nothing is left, and DER still wants one
  // byte, so a single zero is returned below.
  const auto first = std::find_if(value.begin(), value.end(), [](std::uint8_t b) { return b; });
  std::string contents(first, value.end());
  if (contents.empty()) return std::string(1, '\0');
  // DER integers are signed: 0x80 alone would read as negative, so it is written 00 80.
  if (static_cast<std::uint8_t>(contents[0]) & 0x80) contents.insert(contents.begin(), '\0');
  return contents;
}

// For r = s = 1 this gives 30 06 02 01 01 02 01 01.
std::string Signature(const Scalar& r, const Scalar& s) {
  return Tlv(0x30, Tlv(0x02, IntegerContents(r)) + Tlv(0x02, IntegerContents(s)));
}

Pair PairOf(const std::string& der) {
  Pair pair;
  EXPECT_GE(der.size(), 8u);
  // Eight bytes are the shortest signature, with one byte in each integer. Returning here keeps
  // the read of der[3] inside the string; the caller gets a pair of zeros.
  if (der.size() < 8) return pair;
  const std::size_t rLength = static_cast<std::uint8_t>(der[3]);
  // Two bytes of sequence header and two of r's header come before r, and two of s's header before
  // s. With a one-byte r, s starts at 7.
  const std::size_t sAt = 4 + rLength + 2;
  EXPECT_LE(sAt, der.size());
  if (sAt > der.size()) return pair;
  // Aligns the contents to the right end of the 32 bytes. Of 33 bytes the first is dropped,
  // normally the sign zero; 31 bytes leave value[0] at zero.
  const auto fill = [](Scalar& value, const std::string& contents) {
    const std::size_t skip = contents.size() > 32 ? contents.size() - 32 : 0;
    std::copy(contents.begin() + static_cast<std::ptrdiff_t>(skip), contents.end(),
              value.end() - (contents.size() - skip));
  };
  fill(pair.r, der.substr(4, rLength));
  fill(pair.s, der.substr(sAt));
  // Tags, the outer length and s's length were not looked at above. Encoding the pair again and
  // comparing all the bytes covers them, and also a dropped byte that was not zero.
  EXPECT_EQ(Signature(pair.r, pair.s), der) << "not a DER signature: " << ToHex(der);
  return pair;
}

// r and s must themselves be valid, from 1 to n - 1; otherwise a refusal would say nothing about
// the encoding.
std::vector<Encoding> MalformedEncodings(const Scalar& r, const Scalar& s) {
  const std::string good = Signature(r, s);
  const std::string rInt = Tlv(0x02, IntegerContents(r));
  const std::string sInt = Tlv(0x02, IntegerContents(s));
  const std::string body = rInt + sInt;

  // Cases that wrap their contents in Tlv() have a correct outer length, so the fault lies inside.
  // Where a length itself is wrong, it is written by hand. For r = s = 1 the body has 6 bytes: the
  // sequence then claims 7, and r claims 6 with only 4 following. The zero, n and larger values
  // are well encoded and must fail on their range.
  std::vector<Encoding> cases = {
      {"empty", ""},
      {"truncated by one byte", good.substr(0, good.size() - 1)},
      {"truncated after r", good.substr(0, 2 + rInt.size())},
      {"sequence header only", good.substr(0, 2)},
      {"sequence length past the end",
       std::string(1, '\x30') + std::string(1, static_cast<char>(body.size() + 1)) + body},
      {"r's length past the sequence",
       Tlv(0x30, std::string(1, '\x02') + std::string(1, static_cast<char>(body.size())) +
                     body.substr(2))},
      {"byte after the sequence", good + std::string(1, '\0')},
      {"byte after s inside the sequence", Tlv(0x30, body + std::string(1, '\0'))},
      {"third integer", Tlv(0x30, body + Tlv(0x02, std::string(1, '\x01')))},
      {"s missing", Tlv(0x30, rInt)},
      {"sequence length in long form",
       std::string("\x30\x81", 2) + std::string(1, static_cast<char>(body.size())) + body},
      {"sequence length in indefinite form",
       std::string("\x30\x80", 2) + body + std::string(2, '\0')},
      {"r's length in long form",
       Tlv(0x30, std::string("\x02\x81", 2) + std::string(1, static_cast<char>(rInt.size() - 2)) +
                     rInt.substr(2) + sInt)},
      {"SET instead of SEQUENCE", std::string(1, '\x31') + good.substr(1)},
      {"BIT STRING instead of r's INTEGER", Tlv(0x30, std::string(1, '\x03') + body.substr(1))},
      {"OCTET STRING instead of s's INTEGER",
       Tlv(0x30, rInt + std::string(1, '\x04') + sInt.substr(1))},
      {"empty r", Tlv(0x30, Tlv(0x02, "") + sInt)},
      {"r is zero", Signature(Small(0), s)},
      {"s is zero", Signature(r, Small(0))},
      {"r is n", Signature(Order(), s)},
      {"s is n", Signature(r, Order())},
      {"s is above n", Signature(r, OrderPlus(1))},
      {"r is 2^256 - 1",
       Signature(Scalar{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                 s)},
  };

  // The integers' own encodings: a plain number (top bit clear) gets a needless zero
  // in front, one with its top bit set loses the zero it needs and reads as negative.
  struct Integer {
    std::string label;
    std::string contents;
    std::function<std::string(const std::string&)> with;  // the signature with other contents
  };
  // Each function rebuilds the signature around new contents for one integer, with a matching
  // outer length, and keeps the other integer intact.
  const Integer integers[] = {
      {"r", IntegerContents(r),
       [&](const std::string& c) { return Tlv(0x30, Tlv(0x02, c) + sInt); }},
      {"s", IntegerContents(s),
       [&](const std::string& c) { return Tlv(0x30, rInt + Tlv(0x02, c)); }}};
  for (const Integer& integer : integers) {
    const std::string& label = integer.label;
    const std::string& contents = integer.contents;
    const auto& with = integer.with;
    // Contents of 00 80 lose their zero and become the negative 80; contents of 05 become 00 05.
    // The size check keeps the single byte of the value zero from being stripped to nothing.
    if (contents.size() > 1 && contents[0] == '\0')
      cases.push_back({label + " negative (its needed zero left out)", with(contents.substr(1))});
    else
      cases.push_back({label + " with a needless leading zero", with('\0' + contents)});
    // Contents have at most 33 bytes, so at least one zero is always added.
    cases.push_back(
        {label + " as 34 bytes", with(std::string(34 - contents.size(), '\0') + contents)});
  }
  return cases;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // Takes two digits at a time; an odd digit at the end is ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string ToHex(const std::string& bytes) {
  std::string hex;
  char two[3];
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0x9c would be widened to ffffff9c and cut to "ff"; the
    // cast prevents that. The buffer holds two digits and the closing zero.
    std::snprintf(two, sizeof two, "%02x", static_cast<std::uint8_t>(c));
    hex += two;
  }
  return hex;
}

}  // namespace tolvane::testing
