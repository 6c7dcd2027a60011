// The strict reader of DER signatures: what it takes, the values it gives back, and
// every malformed encoding it must refuse without reading past what it was given.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/EcdsaP256Der.h"
#include "tests/signing/DerBuilder.h"

namespace tolvane {
namespace {

using platform::ParseEcdsaP256Der;
using testing::Scalar;

Scalar TopBitSet() {
  Scalar value{};
  value.fill(0x9C);
  return value;
}

Scalar Short() {  // below 2^248: its integer has 31 bytes
  Scalar value{};
  value.fill(0x3A);
  value[0] = 0;
  return value;
}

TEST(EcdsaP256DerTest, TakesValidEncodingsAndGivesTheirValues) {
  struct Case {
    const char* name;
    std::string der;
    Scalar r;
    Scalar s;
  };
  const std::vector<Case> cases = {
      // Written out by hand, so that the builder's own encoding is checked too.
      {"r = s = 1", testing::FromHex("3006020101020101"), testing::Small(1), testing::Small(1)},
      {"0x80 and 0xFF need a zero in front",
       testing::FromHex("30080202008002020"
                        "0ff"),
       testing::Small(0x80), testing::Small(0xFF)},
      {"n - 1 (the largest allowed)",
       testing::Signature(testing::OrderMinus(1), testing::OrderMinus(1)), testing::OrderMinus(1),
       testing::OrderMinus(1)},
      {"33-byte integers (top bit set)", testing::Signature(TopBitSet(), TopBitSet()), TopBitSet(),
       TopBitSet()},
      {"31-byte integers", testing::Signature(Short(), Short()), Short(), Short()},
      {"mixed lengths", testing::Signature(Short(), TopBitSet()), Short(), TopBitSet()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = ParseEcdsaP256Der(c.der);
    ASSERT_TRUE(parsed.has_value()) << testing::ToHex(c.der);
    EXPECT_EQ(parsed->r, c.r);
    EXPECT_EQ(parsed->s, c.s);
  }
}

TEST(EcdsaP256DerTest, RefusesEveryMalformedEncoding) {
  // Values of each shape, so that every rule on the integers' own bytes meets both
  // an integer with its top bit set and one without.
  const std::vector<std::pair<Scalar, Scalar>> pairs = {
      {Short(), TopBitSet()}, {TopBitSet(), Short()}, {testing::Small(5), testing::OrderMinus(1)}};
  for (const auto& [r, s] : pairs) {
    ASSERT_TRUE(ParseEcdsaP256Der(testing::Signature(r, s))) << "the values themselves are valid";
    for (const testing::Encoding& e : testing::MalformedEncodings(r, s)) {
      SCOPED_TRACE(e.name + ": " + testing::ToHex(e.der));
      EXPECT_FALSE(ParseEcdsaP256Der(e.der).has_value());
    }
  }
}

TEST(EcdsaP256DerTest, RefusesEveryCutOfAValidSignature) {
  // Each shorter piece lives in a buffer of its own size, so that a read past its end
  // is caught by the sanitizers.
  const std::string good = testing::Signature(TopBitSet(), Short());
  for (std::size_t length = 0; length < good.size(); ++length) {
    const std::vector<char> piece(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(ParseEcdsaP256Der(std::string_view(piece.data(), piece.size())).has_value())
        << "first " << length << " bytes";
  }
}

}  // namespace
}  // namespace tolvane
