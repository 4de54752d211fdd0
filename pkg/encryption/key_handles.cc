/*
 * Stores Ed25519 key bytes and hands them out in two ways: the private handle copies its secret
 * into a new buffer for each caller, while the public handle lends a view of its own array.
 */
#include "pkg/encryption/key_handles.h"

#include <algorithm>
#include <utility>

namespace encryption {

Ed25519PrivateKey::Ed25519PrivateKey(SecretBytes bytes) : bytes_(std::move(bytes)) {}

Result<SecretBytes> Ed25519PrivateKey::GetRawBytes() const {
  return {SecretBytes(bytes_.span()), std::nullopt};
}

Ed25519PublicKey::Ed25519PublicKey(std::span<const std::uint8_t, kEd25519PublicKeySize> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

Result<std::span<const std::uint8_t>> Ed25519PublicKey::GetRawBytes() const {
  return {std::span<const std::uint8_t>(bytes_), std::nullopt};
}

}  // namespace encryption
