#include "platform/digest.h"

#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace korvane {
namespace {

// The reference: OpenSSL's SHA-256, in the same "sha256:<hex>" form.
std::string referenceHash(const std::string& data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "sha256:";
  for (unsigned char b : md) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0f];
  }
  return out;
}

// Bytes that differ from one position to the next and cover every byte value, so that a
// word assembled in the wrong order or a sign-extended byte changes the result.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

TEST(Digest, StandardVectors) {
  const struct {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 448 bits
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",  // 896 bits
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hashContent(c.input), std::string("sha256:") + c.hex) << c.input.size() << " bytes";
}

// Every length that puts the end of the message, the 0x80 byte or the 64-bit length on
// either side of a block boundary, then inputs of a few MB.
TEST(Digest, MatchesOpenSSL) {
  const std::string bytes = pattern(200);
  for (std::size_t n = 0; n <= 200; ++n) {
    const std::string input = bytes.substr(0, n);
    ASSERT_EQ(hashContent(input), referenceHash(input)) << n << " bytes";
  }
  for (std::size_t n : {std::size_t{1} << 20, (std::size_t{3} << 20) + 55, (std::size_t{5} << 20) - 1}) {
    const std::string input = pattern(n);
    EXPECT_EQ(hashContent(input), referenceHash(input)) << n << " bytes";
  }
}

}  // namespace
}  // namespace korvane
