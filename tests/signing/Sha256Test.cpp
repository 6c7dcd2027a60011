// SHA-256 through the platform's implementation (OpenSSL natively, CNG under Wine),
// on the published test vectors, fed in blocks of uneven sizes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/signing/DerBuilder.h"
#include "tests/signing/SignatureUnderTest.h"

namespace tolvane {
namespace {

std::string Digest(platform::Sha256& sha, const std::string& message,
                   const std::vector<std::size_t>& blocks) {
  std::size_t at = 0;
  for (std::size_t i = 0; at < message.size(); ++i) {
    const std::size_t size = std::min(blocks[i % blocks.size()], message.size() - at);
    sha.Update(message.data() + at, size);
    at += size;
  }
  const auto digest = sha.Finish();
  if (!digest) return "(failed)";
  return testing::ToHex(std::string(digest->begin(), digest->end()));
}

TEST(Sha256Test, KnownVectorsInUnevenBlocks) {
  struct Vector {
    const char* name;
    std::string message;
    const char* digest;
  };
  const std::vector<Vector> vectors = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"one million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Whole, byte by byte, and sizes that straddle the 64-byte block in every way.
  const std::vector<std::vector<std::size_t>> feeds = {
      {1u << 30}, {1}, {63, 1, 65, 7, 64, 127, 129, 4099}, {55, 56, 57, 0, 1000, 3}};
  const auto signature = testing::SignatureUnderTest({});
  for (const Vector& v : vectors) {
    for (const auto& blocks : feeds) {
      // A million calls of one byte would only slow the run under Wine.
      if (blocks.size() == 1 && blocks[0] == 1 && v.message.size() > 1000) continue;
      SCOPED_TRACE(std::string(v.name) + ", first block " + std::to_string(blocks[0]));
      const auto sha = signature->NewSha256();
      EXPECT_EQ(Digest(*sha, v.message, blocks), v.digest);
    }
  }
}

TEST(Sha256Test, FinishStartsOver) {
  const auto sha = testing::SignatureUnderTest({})->NewSha256();
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(Digest(*sha, "abc", {2}), abc);
  EXPECT_EQ(Digest(*sha, "abc", {1}), abc);
  EXPECT_EQ(Digest(*sha, "", {1}),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace tolvane
