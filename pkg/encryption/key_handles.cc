/*
 * Copies Ed25519 key bytes into fixed arrays inside the handles; the private key hands out fresh
 * copies, the public key a view of its own array.
 */
#include "pkg/encryption/key_handles.h"

#include <sodium.h>

#include <algorithm>

namespace encryption {

Ed25519PrivateKey::Ed25519PrivateKey(std::span<const std::uint8_t, kEd25519PrivateKeySize> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

// sodium_memzero is used because a plain memset just before destruction may be optimised away.
Ed25519PrivateKey::~Ed25519PrivateKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

Result<SecretBytes> Ed25519PrivateKey::GetRawBytes() const {
  return {SecretBytes(std::span<const std::uint8_t>(bytes_)), std::nullopt};
}

Ed25519PublicKey::Ed25519PublicKey(std::span<const std::uint8_t, kEd25519PublicKeySize> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

Result<std::span<const std::uint8_t>> Ed25519PublicKey::GetRawBytes() const {
  return {std::span<const std::uint8_t>(bytes_), std::nullopt};
}

}  // namespace encryption
