/*
 * Pins down the exact bytes of the public and private key records, using fake handles whose type,
 * raw bytes and failure the test chooses. Both encoders must produce the same layout, pass on a
 * handle's error before asking for its type, and return buffers that share no storage with the key
 * or with each other.
 */
#include "pkg/encryption/key_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/bytes.h"
#include "testing/fake_keys.h"

namespace encryption {
namespace {

using testing_support::Bytes;
using testing_support::FakePrivateKey;
using testing_support::FakePublicKey;

std::vector<std::uint8_t> Sequence(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // Neighbouring bytes differ (1, 8, 15, ...), so a shifted or dropped byte is noticed.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> head,
                                 const std::vector<std::uint8_t>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST(KeyRecordsTest, WireBytesForEveryTypeAndLength) {
  struct Case {
    KeyType type;
    std::size_t data_size;
    std::vector<std::uint8_t> header;
  };
  // A header is tag 0x08 with the type, then tag 0x12 with the data length as a varint, seven bits
  // per byte and lowest first. 300 is 2 * 128 + 44, giving 0x2C with the continuation bit, 0xAC,
  // and then 0x02. The sizes 127, 128 and 16384 sit where the length grows to another byte. RSA's
  // type 0 is still written out.
  const Case cases[] = {
      {KeyType::Ed25519, 32, {0x08, 0x01, 0x12, 0x20}},
      {KeyType::Ed25519, 64, {0x08, 0x01, 0x12, 0x40}},
      {KeyType::RSA, 0, {0x08, 0x00, 0x12, 0x00}},
      {KeyType::Secp256k1, 127, {0x08, 0x02, 0x12, 0x7F}},
      {KeyType::ECDSA, 128, {0x08, 0x03, 0x12, 0x80, 0x01}},
      {KeyType::Ed25519, 300, {0x08, 0x01, 0x12, 0xAC, 0x02}},
      {KeyType::Ed25519, 16384, {0x08, 0x01, 0x12, 0x80, 0x80, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "type " << static_cast<int>(c.type) << ", " << c.data_size << " bytes");
    const std::vector<std::uint8_t> data = Sequence(c.data_size);
    const std::vector<std::uint8_t> expected = Concat(c.header, data);
    EXPECT_EQ(EncodePublicKeyRecord(FakePublicKey(c.type, data)).value, expected);
    EXPECT_EQ(Bytes(EncodePrivateKeyRecord(FakePrivateKey(c.type, data)).value.span()), expected);
  }
}

TEST(KeyRecordsTest, FailingRawBytesComeBackUnchangedWithoutAskingTheType) {
  FakePublicKey public_key(KeyType::Ed25519, {}, "raw bytes unavailable");
  Result<std::vector<std::uint8_t>> public_record = EncodePublicKeyRecord(public_key);
  ASSERT_TRUE(public_record.error);
  EXPECT_EQ(public_record.error->text, "raw bytes unavailable");
  EXPECT_TRUE(public_record.value.empty());
  // Zero queries show that the raw bytes are fetched first and a failure ends the encoding there.
  EXPECT_EQ(public_key.type_queries(), 0);

  FakePrivateKey private_key(KeyType::Ed25519, {}, "raw bytes unavailable");
  Result<SecretBytes> private_record = EncodePrivateKeyRecord(private_key);
  ASSERT_TRUE(private_record.error);
  EXPECT_EQ(private_record.error->text, "raw bytes unavailable");
  EXPECT_EQ(private_record.value.size(), 0u);
  EXPECT_EQ(private_key.type_queries(), 0);
}

TEST(KeyRecordsTest, EachEncodingIsANewBufferOfItsOwn) {
  const std::vector<std::uint8_t> data = Sequence(64);
  FakePrivateKey key(KeyType::Ed25519, data);
  Result<SecretBytes> first = EncodePrivateKeyRecord(key);
  Result<SecretBytes> second = EncodePrivateKeyRecord(key);
  ASSERT_EQ(Bytes(first.value.span()), Bytes(second.value.span()));
  // Index 10 lies in the key data, behind the 4-byte header. Flipping it must change neither the
  // second record nor the key, which the fresh encoding below confirms.
  first.value.data()[10] ^= 0xFF;
  EXPECT_NE(Bytes(first.value.span()), Bytes(second.value.span()));
  EXPECT_EQ(Bytes(EncodePrivateKeyRecord(key).value.span()), Bytes(second.value.span()));

  Ed25519PublicKey public_key(std::span<const std::uint8_t, 32>(data.data(), 32));
  Result<std::vector<std::uint8_t>> record = EncodePublicKeyRecord(public_key);
  // Index 4 is the first key byte in the record. The public handle lends out its own storage, so
  // this would expose a record that aliased it.
  record.value[4] ^= 0xFF;
  EXPECT_EQ(public_key.GetRawBytes().value[0], data[0]);
}

}  // namespace
}  // namespace encryption
