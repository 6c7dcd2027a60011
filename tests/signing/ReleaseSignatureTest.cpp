// Verification of release signatures through the platform's implementation (OpenSSL
// natively, CNG under Wine), with the keys that the build embedded from the test key
// file fixtures/TEST-release-keys.pem (test keys A and B). The signatures were made
// by openssl (fixtures/make-fixtures.sh).

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <iterator>
#include <string>
#include <vector>

#include "resources/ReleaseKeys.h"
#include "tests/signing/DerBuilder.h"
#include "tests/signing/SignatureUnderTest.h"

namespace tolvane {
namespace {

std::string Fixture(const std::string& name) {
  const std::string path = std::string(FIXTURE_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Hashes the message with the same object that later verifies the signature. The result is empty
// when the platform's hashing fails, so callers must check it before use.
std::optional<platform::Sha256Digest> DigestOf(const platform::ReleaseSignature& signature,
                                               const std::string& message) {
  const auto sha = signature.NewSha256();
  sha->Update(message.data(), message.size());
  return sha->Finish();
}

// Moves the number by exactly one, so the altered signature is still well encoded and has to be
// refused by the arithmetic. Only 1 and n - 1 would leave the allowed range.
void FlipLowBit(testing::Scalar& value) { value[31] ^= 0x01; }

TEST(ReleaseSignatureTest, EmbedsBothKeysOfTheTestKeyFile) {
  EXPECT_EQ(resources::ReleaseKeys().size(), 2u);
}

TEST(ReleaseSignatureTest, EmbedsTheMinimumSerialItWasGiven) {
  // A double steps by 1024 at this size and would round the number to 9000000000000000000, so the
  // exact match shows that all its digits survive the build.
  EXPECT_EQ(resources::MinimumSerial(), 9000000000000000042u);
}

TEST(ReleaseSignatureTest, VerifiesOnlyGoodSignaturesByABuiltInKey) {
  const std::vector<platform::ReleaseKey> both = resources::ReleaseKeys();
  // Stops the test before both[0] is read from a list that might be empty.
  ASSERT_EQ(both.size(), 2u);
  const std::vector<platform::ReleaseKey> firstOnly = {both[0]};

  const std::string message = Fixture("message.txt");
  const std::string byA = Fixture("message.sig-a");
  const testing::Pair pairA = testing::PairOf(byA);

  struct Case {
    std::string name;
    std::vector<platform::ReleaseKey> keys;
    std::string message;
    std::string der;
    bool verifies;
  };
  // The keys vary as well as the signatures. The second key's signature passes with both keys and
  // fails with the first alone, so acceptance depends on the list given. The two short fixtures
  // have integers of 31 bytes, which must be padded back to 32 on the left before the check.
  std::vector<Case> cases = {
      {"good signature by the first key", both, message, byA, true},
      {"good signature by the second key", both, message, Fixture("message.sig-b"), true},
      {"second key's signature, first key alone built in", firstOnly, message,
       Fixture("message.sig-b"), false},
      {"signature by a key that is not built in", both, message, Fixture("message.sig-other"),
       false},
      {"no key built in", {}, message, byA, false},
      {"r below 2^248 (31 significant bytes)", both, message, Fixture("message.sig-a-short-r"),
       true},
      {"s below 2^248 (31 significant bytes)", both, message, Fixture("message.sig-a-short-s"),
       true},
      {"one bit flipped in the message", both,
       [&] {
         std::string changed = message;
         // Flips one bit and keeps the length, so only the digest differs; the fixture needs at
         // least 11 bytes for this.
         changed[10] = static_cast<char>(changed[10] ^ 0x04);
         return changed;
       }(),
       byA, false},
      {"one byte more in the message", both, message + "\n", byA, false},
      {"one bit flipped in r", both, message,
       [&] {
         testing::Pair p = pairA;
         FlipLowBit(p.r);
         // Encoding the changed pair again keeps the DER form correct, which flipping a bit in the
         // raw bytes might not.
         return testing::Signature(p.r, p.s);
       }(),
       false},
      {"one bit flipped in s", both, message,
       [&] {
         testing::Pair p = pairA;
         FlipLowBit(p.s);
         return testing::Signature(p.r, p.s);
       }(),
       false},
      {"r and s swapped", both, message, testing::Signature(pairA.s, pairA.r), false},
  };
  // The good signature's own r and s, wrongly encoded: a lax reader would hand the
  // right numbers on and the check would pass.
  for (testing::Encoding& e : testing::MalformedEncodings(pairA.r, pairA.s))
    cases.push_back({"malformed: " + e.name, both, message, std::move(e.der), false});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key list is fixed when the object is made, so each case gets its own.
    const auto signature = testing::SignatureUnderTest(c.keys);
    EXPECT_EQ(signature->HasReleaseKey(), !c.keys.empty());
    const auto digest = DigestOf(*signature, c.message);
    // A failed hash must not count as a refused signature: it would let the negative cases pass
    // without any check, and reading the empty digest below would be undefined.
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(signature->Verifies(*digest, c.der), c.verifies);
  }
}

}  // namespace
}  // namespace tolvane
