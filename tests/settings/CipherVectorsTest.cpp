// The three published building blocks against their published test vectors.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/Base64.h"
#include "settings/Rc4.h"
#include "settings/Sha1.h"

namespace tolvane::settings {
namespace {

// Each byte gives two lower-case digits, high half first, so 0xa9 becomes "a9". The expected
// strings are written the same way, so digests and key streams compare as text.
std::string Hex(const std::uint8_t* data, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}

std::string Sha1Hex(const std::string& message) {
  Sha1 hash;
  hash.Update(message);
  const Sha1::Digest digest = hash.Finish();
  return Hex(digest.data(), digest.size());
}

// The lengths matter as much as the text. The empty message is hashed from padding alone. The
// 56-byte one leaves no room in its 64-byte block for the padding bit and the 8-byte length, so a
// second block is needed. A million bytes are exactly 15625 blocks, so the padding gets a block of
// its own.
TEST(Sha1Test, Fips180Vectors) {
  EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(Sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1Test, FedInPiecesGivesTheSameDigest) {
  const std::string message(1000, 'x');
  Sha1 hash;
  // Seven does not divide 64, so pieces straddle the block ends: the tenth holds the last byte of
  // the first block and six of the next. The final piece is short, since 1000 = 142 * 7 + 6.
  for (std::size_t i = 0; i < message.size(); i += 7) hash.Update(message.substr(i, 7));
  const Sha1::Digest digest = hash.Finish();
  EXPECT_EQ(Hex(digest.data(), digest.size()), Sha1Hex(message));
}

// RFC 6229: key stream at offsets 0, 16, 240 and 256 for two of its keys.
TEST(Rc4Test, Rfc6229KeyStreams) {
  struct Case {
    std::vector<std::uint8_t> key;
    std::size_t offset;
    const char* stream;
  };
  const std::vector<std::uint8_t> key40{1, 2, 3, 4, 5};
  const std::vector<std::uint8_t> key128{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const Case cases[] = {
      {key40, 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {key40, 16, "6982944f18fc82d589c403a47a0d0919"},
      {key128, 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {key128, 240, "065902e4b620f6cc36c8589f66432f2b"},
      {key128, 256, "d39d566bc6bce30107681515 49f3873f"},
  };
  for (const Case& c : cases) {
    std::string expected = c.stream;
    // The blank inside a stream literal is no hex digit, and Hex() never writes one, so it has to
    // go before the comparison.
    expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
    Rc4 cipher(c.key.data(), c.key.size());
    // RC4 combines its key stream with the data by exclusive or, so zeros come out as the key
    // stream itself. The stream cannot be entered midway: for offset 240 the cipher runs over 256
    // bytes and the last 16 are compared.
    std::vector<std::uint8_t> buffer(c.offset + 16, 0);
    cipher.Apply(buffer.data(), buffer.size());
    EXPECT_EQ(Hex(buffer.data() + c.offset, 16), expected)
        << "key size " << c.key.size() << ", offset " << c.offset;
  }
}

TEST(Rc4Test, WipeForgetsTheKey) {
  const std::uint8_t key[] = {1, 2, 3};
  Rc4 cipher(key, sizeof key);
  EXPECT_TRUE(cipher.Keyed());
  cipher.Wipe();
  EXPECT_FALSE(cipher.Keyed());
}

TEST(Base64Test, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(plain), encoded);
    EXPECT_EQ(Base64Decode(encoded), plain);
  }
}

// Decoding works on whole groups of four and never reports an error; what is left over at the end
// is dropped. In "Zg==Zm8=" the first group gives "f" and the second "fo", hence "ffo".
TEST(Base64Test, DecodingRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zm9vYmFy\r\n", "foobar"},  // a trailing line break is an incomplete group
      {"Zm9", ""},                 // fewer than four characters
      {"Zg==Zm8=", "ffo"},         // padding ends only its own group
      {"Zg=A", "f"},               // third "=" gives one byte whatever the fourth
      {"Zm9vYg==Zm9v", "foobfoo"},
  };
  for (const auto& [encoded, plain] : cases) EXPECT_EQ(Base64Decode(encoded), plain) << encoded;
}

}  // namespace
}  // namespace tolvane::settings
