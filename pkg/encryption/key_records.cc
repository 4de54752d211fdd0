/*
 * Builds protobuf key records by hand: type tag, type, data tag, length, raw bytes. Both encoders
 * fetch the raw bytes first, return that error before asking for the type, and allocate the exact
 * size that PutRecord then fills.
 */
#include "pkg/encryption/key_records.h"

#include <cstring>

namespace encryption {

namespace {

// A tag is the field number shifted left by 3 plus the wire type: field 1 with type 0 gives 0x08,
// field 2 with type 2 gives 0x12.
constexpr std::uint8_t kTypeTag = 0x08;  // field 1, varint
constexpr std::uint8_t kDataTag = 0x12;  // field 2, length-delimited

std::size_t VarintSize(std::uint64_t value) {
  std::size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// The low 7 bits go first, and a set top bit says that more follow: 300 becomes 0xAC 0x02. Zero
// still takes one byte.
std::uint8_t* PutVarint(std::uint8_t* out, std::uint64_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<std::uint8_t>(value);
  return out;
}

// Protobuf encodes a negative enum value as its 64-bit two's complement.
std::uint64_t TypeValue(KeyType type) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(type)));
}

std::size_t RecordSize(KeyType type, std::size_t data_size) {
  // For a 64-byte Ed25519 key this is 1 + 1 + 1 + 1 + 64 = 68.
  return 1 + VarintSize(TypeValue(type)) + 1 + VarintSize(data_size) + data_size;
}

// Writes the record into `out`, which holds exactly RecordSize bytes.
void PutRecord(std::uint8_t* out, KeyType type, std::span<const std::uint8_t> data) {
  *out++ = kTypeTag;
  out = PutVarint(out, TypeValue(type));
  *out++ = kDataTag;
  out = PutVarint(out, data.size());
  // An empty span may hold a null pointer, which memcpy need not accept even for size 0.
  if (!data.empty()) std::memcpy(out, data.data(), data.size());
}

}  // namespace

Result<std::vector<std::uint8_t>> EncodePublicKeyRecord(const PublicKeyHandle& key) {
  Result<std::span<const std::uint8_t>> raw = key.GetRawBytes();
  if (raw.error) return Failure<std::vector<std::uint8_t>>(std::move(*raw.error));
  const KeyType type = key.GetKeyType();
  std::vector<std::uint8_t> record(RecordSize(type, raw.value.size()));
  PutRecord(record.data(), type, raw.value);
  return {std::move(record), std::nullopt};
}

Result<SecretBytes> EncodePrivateKeyRecord(const PrivateKeyHandle& key) {
  Result<SecretBytes> raw = key.GetRawBytes();
  if (raw.error) return Failure<SecretBytes>(std::move(*raw.error));
  const KeyType type = key.GetKeyType();
  SecretBytes record(RecordSize(type, raw.value.size()));
  PutRecord(record.data(), type, raw.value.span());
  return {std::move(record), std::nullopt};
}

}  // namespace encryption
