#ifndef PKG_ENCRYPTION_KEY_HANDLES_H_
#define PKG_ENCRYPTION_KEY_HANDLES_H_

#include <array>
#include <cstdint>
#include <span>

#include "pkg/encryption/error.h"
#include "pkg/encryption/key_type.h"
#include "pkg/encryption/secret_bytes.h"

namespace encryption {

/// A private key of any key type.
class PrivateKeyHandle {
 public:
  virtual ~PrivateKeyHandle() = default;
  /// A fresh copy of the key's raw bytes in a new buffer owned by the caller, or an error.
  virtual Result<SecretBytes> GetRawBytes() const = 0;
  virtual KeyType GetKeyType() const = 0;
};

/// A public key of any key type.
class PublicKeyHandle {
 public:
  virtual ~PublicKeyHandle() = default;
  /// The handle's own raw bytes, valid while the handle lives, or an error.
  virtual Result<std::span<const std::uint8_t>> GetRawBytes() const = 0;
  virtual KeyType GetKeyType() const = 0;
};

inline constexpr std::size_t kEd25519SeedSize = 32;
inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519PrivateKeySize = kEd25519SeedSize + kEd25519PublicKeySize;

/// An Ed25519 private key: the 32-byte seed followed by the 32-byte public key.
class Ed25519PrivateKey final : public PrivateKeyHandle {
 public:
  /// Takes over `bytes`, which must hold kEd25519PrivateKeySize bytes.
  explicit Ed25519PrivateKey(SecretBytes bytes);

  /// A fresh copy of the 64 bytes on every call; never fails.
  Result<SecretBytes> GetRawBytes() const override;
  KeyType GetKeyType() const override { return KeyType::Ed25519; }

 private:
  SecretBytes bytes_;
};

/// An Ed25519 public key: the 32-byte RFC 8032 encoding of the public point.
class Ed25519PublicKey final : public PublicKeyHandle {
 public:
  explicit Ed25519PublicKey(std::span<const std::uint8_t, kEd25519PublicKeySize> bytes);

  /// The handle's own 32 bytes, not copied; never fails.
  Result<std::span<const std::uint8_t>> GetRawBytes() const override;
  KeyType GetKeyType() const override { return KeyType::Ed25519; }

 private:
  std::array<std::uint8_t, kEd25519PublicKeySize> bytes_;
};

}  // namespace encryption

#endif  // PKG_ENCRYPTION_KEY_HANDLES_H_
