/*
 * Builds the binary peer ID of a public key and, separately, turns bytes into base58 text.
 * DerivePeerID encodes the key as a record and puts a code byte and a length byte before the
 * record or its digest. PeerIDText takes such bytes, or others, and keeps no state between calls.
 */
#include "pkg/encryption/peer_id.h"

#include <sodium.h>

#include <algorithm>

#include "pkg/encryption/key_records.h"

namespace encryption {

namespace {

constexpr std::uint8_t kIdentityCode = 0x00;
constexpr std::uint8_t kSha256Code = 0x12;
// Records up to this size are inlined in the peer ID rather than hashed.
constexpr std::size_t kMaxInlineRecord = 42;

constexpr char kBase58Alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

}  // namespace

Result<std::vector<std::uint8_t>> DerivePeerID(const PublicKeyHandle& key) {
  Result<std::vector<std::uint8_t>> record = EncodePublicKeyRecord(key);
  if (record.error) return record;
  std::vector<std::uint8_t> peer_id;
  if (record.value.size() <= kMaxInlineRecord) {
    // Both varints fit one byte: the code is 0 and the length at most 42.
    peer_id.reserve(2 + record.value.size());
    peer_id.push_back(kIdentityCode);
    peer_id.push_back(static_cast<std::uint8_t>(record.value.size()));
    peer_id.insert(peer_id.end(), record.value.begin(), record.value.end());
  } else {
    peer_id.resize(2 + crypto_hash_sha256_BYTES);
    peer_id[0] = kSha256Code;
    // The digest length, 32, also fits a one-byte varint.
    peer_id[1] = crypto_hash_sha256_BYTES;
    crypto_hash_sha256(peer_id.data() + 2, record.value.data(), record.value.size());
  }
  return {std::move(peer_id), std::nullopt};
}

std::string PeerIDText(std::span<const std::uint8_t> peer_id) {
  std::size_t zeros = 0;
  while (zeros < peer_id.size() && peer_id[zeros] == 0) ++zeros;

  // Base-58 digits of the number, least significant first; log(256)/log(58) < 1.37.
  std::vector<std::uint8_t> digits((peer_id.size() - zeros) * 137 / 100 + 1);
  std::size_t used = 0;
  for (std::size_t i = zeros; i < peer_id.size(); ++i) {
    unsigned carry = peer_id[i];
    for (std::size_t j = 0; j < used; ++j) {
      // Multiplies the number so far by 256 and adds the new byte, which carry starts with. For 01
      // 00 the digit 1 becomes 256 = 4 * 58 + 24, so digits holds 24, 4 and the text is 5R.
      carry += static_cast<unsigned>(digits[j]) << 8;
      digits[j] = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits[used++] = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
  }

  // The fill already gives each leading zero byte its 1; the digits follow in reverse, most
  // significant first.
  std::string text(zeros + used, '1');
  for (std::size_t j = 0; j < used; ++j) text[zeros + j] = kBase58Alphabet[digits[used - 1 - j]];
  return text;
}

}  // namespace encryption
