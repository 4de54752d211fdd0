/*
 * Runs CreateKeyPair and GenerateIdentity and checks the handles, records and peer IDs that come
 * out. A ScriptedSource supplies chosen seed bytes to CreateKeyPair, so its results can be
 * compared with the loaded vectors, and it counts reads so that the seed loop can be checked as
 * well. GenerateIdentity draws from the kernel, so its tests compare the parts of an identity with
 * each other, or two identities, instead of with fixed bytes.
 */
#include "pkg/encryption/identity.h"

#include <gtest/gtest.h>

#include <vector>

#include "pkg/encryption/key_records.h"
#include "pkg/encryption/peer_id.h"
#include "testing/bytes.h"
#include "testing/scripted_source.h"
#include "testing/vectors.h"

namespace encryption {
namespace {

using testing_support::Bytes;
using testing_support::KeyVector;
using testing_support::LoadKeyVectors;
using testing_support::ScriptedSource;

// The seed needs at least 32 bytes for the creation to succeed. A failed expectation is only
// recorded, and the function still returns whatever pair it has.
KeyPair MustCreate(const std::vector<std::uint8_t>& seed, int bits = 2048, std::size_t piece = 32) {
  ScriptedSource source(seed, piece);
  Result<KeyPair> pair = CreateKeyPair(KeyType::Ed25519, bits, source);
  // The streamed message is evaluated only when the expectation fails, so error is read here only
  // when it is set.
  EXPECT_FALSE(pair.error) << pair.error->text;
  return std::move(pair.value);
}

TEST(CreateKeyPairTest, KnownAnswersGiveKeysRecordsAndPeerIDs) {
  const testing_support::KeyVectors loaded = LoadKeyVectors();
  // An assertion and not an expectation, so that the test stops before it uses vectors that did
  // not load.
  ASSERT_EQ(loaded.problem, "");
  const std::vector<KeyVector>& vectors = loaded.keys;
  ASSERT_EQ(vectors.size(), 5u);
  for (const KeyVector& vector : vectors) {
    SCOPED_TRACE(vector.name);
    const std::vector<std::uint8_t> seed(vector.seed.begin(), vector.seed.end());
    const std::vector<std::uint8_t> public_key(vector.public_key.begin(), vector.public_key.end());
    KeyPair pair = MustCreate(seed);

    EXPECT_EQ(pair.private_key->GetKeyType(), KeyType::Ed25519);
    EXPECT_EQ(pair.public_key->GetKeyType(), KeyType::Ed25519);
    Result<SecretBytes> raw_private = pair.private_key->GetRawBytes();
    ASSERT_FALSE(raw_private.error);
    // libsodium's 64-byte private key is the 32-byte seed followed by the 32-byte public key.
    std::vector<std::uint8_t> expected_private = seed;
    expected_private.insert(expected_private.end(), public_key.begin(), public_key.end());
    EXPECT_EQ(Bytes(raw_private.value.span()), expected_private);
    EXPECT_EQ(Bytes(pair.public_key->GetRawBytes().value), public_key);

    // Four fixed bytes and the 32 key bytes make a public record of 36 bytes; the private one
    // below has 4 + 64 = 68.
    std::vector<std::uint8_t> public_record = {0x08, 0x01, 0x12, 0x20};
    public_record.insert(public_record.end(), public_key.begin(), public_key.end());
    EXPECT_EQ(EncodePublicKeyRecord(*pair.public_key).value, public_record);
    std::vector<std::uint8_t> private_record = {0x08, 0x01, 0x12, 0x40};
    private_record.insert(private_record.end(), expected_private.begin(), expected_private.end());
    EXPECT_EQ(Bytes(EncodePrivateKeyRecord(*pair.private_key).value.span()), private_record);

    // The whole public record goes into the peer ID behind two fixed bytes, so its length is 2 +
    // 36 = 38.
    std::vector<std::uint8_t> peer_id = {0x00, 0x24};
    peer_id.insert(peer_id.end(), public_record.begin(), public_record.end());
    Result<std::vector<std::uint8_t>> derived = DerivePeerID(*pair.public_key);
    ASSERT_FALSE(derived.error);
    EXPECT_EQ(derived.value, peer_id);
    EXPECT_EQ(PeerIDText(derived.value), vector.peer_id_text);
  }
}

TEST(CreateKeyPairTest, SeedInShortPiecesAndAnyBitCountGiveTheSamePair) {
  const testing_support::KeyVectors loaded = LoadKeyVectors();
  ASSERT_EQ(loaded.problem, "");
  const std::vector<KeyVector>& vectors = loaded.keys;
  const std::vector<std::uint8_t> seed(vectors[0].seed.begin(), vectors[0].seed.end());
  const std::vector<std::uint8_t> expected = Bytes(vectors[0].public_key);
  // Naming the type of the first element lets the plain braces after it become pairs too. The bit
  // counts vary along with the pieces because Ed25519 must ignore them.
  for (const auto& [piece, bits] : {std::pair{32, 2048}, {1, 2048}, {5, 0}, {31, 4096}}) {
    SCOPED_TRACE(testing::Message() << "piece " << piece << ", bits " << bits);
    // More bytes than a seed is on offer: exactly 32 must be taken.
    std::vector<std::uint8_t> offered = seed;
    offered.resize(64, 0xEE);
    ScriptedSource source(offered, piece);
    Result<KeyPair> pair = CreateKeyPair(KeyType::Ed25519, bits, source);
    ASSERT_FALSE(pair.error);
    EXPECT_EQ(Bytes(pair.value.public_key->GetRawBytes().value), expected);
    EXPECT_EQ(source.given(), 32u);
    // The division rounds up: with pieces of 5, (32 + 4) / 5 = 7 calls, six of 5 bytes and a last
    // one of 2; with pieces of 31 it is 2.
    EXPECT_EQ(source.calls(), (32 + piece - 1) / piece);
  }
}

TEST(CreateKeyPairTest, FailingSourceGivesAnErrorAndNoHandles) {
  const struct {
    const char* what;
    std::size_t piece;
    std::string error;
    int calls;
  } cases[] = {
      {"an error before the seed is full", 8, "source ran dry", 4},
      // Asked again, such a source would be asked for ever.
      {"a read with no bytes and no error", 0, "random source gave no bytes", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Twenty bytes are fewer than a seed needs. Pieces of 8 give 8, 8 and 4, and the fourth call
    // brings the error; a piece of 0 gives nothing on the first call, which ends the loop at once.
    ScriptedSource source(std::vector<std::uint8_t>(20, 0x01), c.piece);
    Result<KeyPair> pair = CreateKeyPair(KeyType::Ed25519, 2048, source);
    ASSERT_TRUE(pair.error);
    EXPECT_EQ(pair.error->text, c.error);
    EXPECT_EQ(source.calls(), c.calls);
    EXPECT_EQ(pair.value.private_key, nullptr);
    EXPECT_EQ(pair.value.public_key, nullptr);
  }
}

TEST(CreateKeyPairTest, OtherKeyTypesAreRefusedWithoutReadingTheSource) {
  ScriptedSource source(std::vector<std::uint8_t>(32, 0x01));
  // The refused types share one source, so the single count after the loop covers each of them.
  for (KeyType type : {KeyType::RSA, KeyType::Secp256k1, KeyType::ECDSA}) {
    Result<KeyPair> pair = CreateKeyPair(type, 2048, source);
    ASSERT_TRUE(pair.error);
    EXPECT_EQ(pair.error->text, "unsupported key type");
  }
  EXPECT_EQ(source.calls(), 0);
}

TEST(KeyHandlesTest, PrivateBytesAreAFreshCopyEachCall) {
  KeyPair pair = MustCreate(std::vector<std::uint8_t>(32, 0x42));
  Result<SecretBytes> first = pair.private_key->GetRawBytes();
  Result<SecretBytes> second = pair.private_key->GetRawBytes();
  ASSERT_EQ(first.value.size(), 64u);
  // Both copies are alive here, so different addresses mean separate buffers.
  EXPECT_NE(first.value.data(), second.value.data());
  // One byte is flipped in the seed half and one in the public half of the first copy; a later
  // call must still match the untouched second copy.
  first.value.data()[0] ^= 0xFF;
  first.value.data()[63] ^= 0xFF;
  EXPECT_EQ(Bytes(pair.private_key->GetRawBytes().value.span()), Bytes(second.value.span()));
  // The public handle's bytes are its own, not a view into the private key.
  const std::span<const std::uint8_t> own = pair.public_key->GetRawBytes().value;
  // Unlike the private bytes, the public ones come from the same address at each call.
  EXPECT_EQ(own.data(), pair.public_key->GetRawBytes().value.data());
  EXPECT_EQ(Bytes(own), Bytes(second.value.span().subspan(32)));
}

TEST(GenerateIdentityTest, RecordHoldsAMatchingPairAndItsPeerID) {
  Result<IdentityInfo> identity = GenerateIdentity();
  ASSERT_FALSE(identity.error);
  const IdentityInfo& info = identity.value;
  Result<SecretBytes> raw_private = info.PrivateKey->GetRawBytes();
  ASSERT_EQ(raw_private.value.size(), 64u);
  EXPECT_EQ(Bytes(raw_private.value.span().subspan(32)),
            Bytes(info.PublicKey->GetRawBytes().value));
  EXPECT_EQ(info.PrivateKey->GetKeyType(), KeyType::Ed25519);
  EXPECT_EQ(info.PublicKey->GetKeyType(), KeyType::Ed25519);
  EXPECT_EQ(info.PeerID, DerivePeerID(*info.PublicKey).value);
  EXPECT_EQ(info.PeerID.size(), 38u);

  // The public key really belongs to the seed.
  const std::vector<std::uint8_t> seed(raw_private.value.data(), raw_private.value.data() + 32);
  // Building a second pair from the first 32 private bytes shows that the public half was derived
  // from that seed, which comparing the two handles alone cannot show.
  KeyPair again = MustCreate(seed);
  EXPECT_EQ(Bytes(again.public_key->GetRawBytes().value),
            Bytes(info.PublicKey->GetRawBytes().value));
}

TEST(GenerateIdentityTest, EachCallMakesANewKeyPair) {
  Result<IdentityInfo> first = GenerateIdentity();
  Result<IdentityInfo> second = GenerateIdentity();
  ASSERT_FALSE(first.error);
  ASSERT_FALSE(second.error);
  // Two independent 32-byte seeds coincide with negligible probability, so equal results would
  // mean a repeated seed.
  EXPECT_NE(first.value.PeerID, second.value.PeerID);
  EXPECT_NE(Bytes(first.value.PrivateKey->GetRawBytes().value.span()),
            Bytes(second.value.PrivateKey->GetRawBytes().value.span()));
}

}  // namespace
}  // namespace encryption
