/*
 * Checks peer IDs in binary and as base58 text. Keys of chosen raw length push the record to
 * either side of the 42-byte limit between inlining and hashing, and the expected bytes are built
 * by hand or with libsodium's SHA-256. The text encoder is also tested alone on byte strings where
 * leading zeros and carries matter.
 */
#include "pkg/encryption/peer_id.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <string>
#include <vector>

#include "pkg/encryption/key_records.h"
#include "testing/fake_keys.h"

namespace encryption {
namespace {

using testing_support::FakePublicKey;

// A public key of any raw length, to reach both multihash codes.
FakePublicKey SizedPublicKey(std::vector<std::uint8_t> bytes) {
  return FakePublicKey(KeyType::Ed25519, std::move(bytes));
}

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

TEST(DerivePeerIDTest, Ed25519KeysAreInlinedWithTheIdentityCode) {
  for (std::uint8_t fill : {0x00, 0x5A, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(fill));
    std::array<std::uint8_t, 32> raw;
    raw.fill(fill);
    const Ed25519PublicKey key(raw);
    Result<std::vector<std::uint8_t>> peer_id = DerivePeerID(key);
    ASSERT_FALSE(peer_id.error);
    // 0x00 is the identity code and 0x24 the record length, 36; the other four bytes are the
    // record's own header. With 32 key bytes that makes 38.
    std::vector<std::uint8_t> expected = {0x00, 0x24, 0x08, 0x01, 0x12, 0x20};
    expected.resize(38, fill);
    EXPECT_EQ(peer_id.value, expected);
    EXPECT_EQ(DerivePeerID(key).value, peer_id.value);

    const std::string text = PeerIDText(peer_id.value);
    EXPECT_EQ(text.size(), 52u);
    // The leading bytes are the same for every Ed25519 key, which fixes the start of the text
    // whatever the key.
    EXPECT_EQ(text.rfind("12D3KooW", 0), 0u) << text;
    EXPECT_EQ(text.find_first_not_of(kAlphabet), std::string::npos) << text;
  }
}

TEST(DerivePeerIDTest, RecordsOver42BytesAreHashedWithSha256) {
  // 38 raw bytes make a 42-byte record, 39 make 43.
  const std::vector<std::uint8_t> inline_raw(38, 0x11);
  Result<std::vector<std::uint8_t>> inlined = DerivePeerID(SizedPublicKey(inline_raw));
  ASSERT_EQ(inlined.value.size(), 44u);
  EXPECT_EQ(inlined.value[0], 0x00);
  // 0x2A is 42, the longest record still inlined; with the two prefix bytes the ID has 44.
  EXPECT_EQ(inlined.value[1], 0x2A);
  EXPECT_EQ(std::vector<std::uint8_t>(inlined.value.begin() + 2, inlined.value.end()),
            EncodePublicKeyRecord(SizedPublicKey(inline_raw)).value);

  const std::vector<std::uint8_t> hashed_raw(39, 0x11);
  const std::vector<std::uint8_t> record = EncodePublicKeyRecord(SizedPublicKey(hashed_raw)).value;
  ASSERT_EQ(record.size(), 43u);
  // 0x12 is the code for sha2-256 and 0x20 its digest length, 32, so the whole ID takes 34 bytes.
  std::vector<std::uint8_t> expected = {0x12, 0x20};
  expected.resize(34);
  crypto_hash_sha256(expected.data() + 2, record.data(), record.size());
  Result<std::vector<std::uint8_t>> hashed = DerivePeerID(SizedPublicKey(hashed_raw));
  EXPECT_EQ(hashed.value, expected);
  const std::string text = PeerIDText(hashed.value);
  EXPECT_EQ(text.size(), 46u);
  // Only a leading zero byte gives a leading "1", and a hashed ID starts with 0x12.
  EXPECT_NE(text[0], '1');
}

TEST(DerivePeerIDTest, EncoderErrorComesBackUnchanged) {
  Result<std::vector<std::uint8_t>> peer_id =
      DerivePeerID(FakePublicKey(KeyType::Ed25519, {}, "no key here"));
  ASSERT_TRUE(peer_id.error);
  EXPECT_EQ(peer_id.error->text, "no key here");
  EXPECT_TRUE(peer_id.value.empty());
}

TEST(PeerIDTextTest, Base58OfTrickyByteStrings) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  // 0x39 is 57, the last single digit, "z"; 0x3A is 58, or 1 * 58 + 0, hence "21". The bytes 0x01
  // 0x00 are 256, or 4 * 58 + 24, hence "5R".
  const Case cases[] = {
      {{}, ""},
      {{0x00}, "1"},
      {{0x00, 0x00, 0x00}, "111"},
      {{0x39}, "z"},
      {{0x3A}, "21"},
      {{0x01, 0x00}, "5R"},                // a zero after the first non-zero byte is a digit
      {{0x00, 0x01, 0x00, 0x00}, "1LUw"},  // only leading zeros give a "1" of their own
      {{0xFF, 0xFF, 0xFF, 0xFF}, "7YXq9G"},
      {{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "StV1DL6CwTryKyV"},
  };
  for (const Case& c : cases) EXPECT_EQ(PeerIDText(c.bytes), c.text);
}

}  // namespace
}  // namespace encryption
