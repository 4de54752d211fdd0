#ifndef PKG_ENCRYPTION_IDENTITY_H_
#define PKG_ENCRYPTION_IDENTITY_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "pkg/encryption/error.h"
#include "pkg/encryption/key_handles.h"
#include "pkg/encryption/key_type.h"
#include "pkg/encryption/random_source.h"

namespace encryption {

/// A node identity: its key pair and the peer ID of the public key. Never changed once made.
struct IdentityInfo {
  std::unique_ptr<PrivateKeyHandle> PrivateKey;
  std::unique_ptr<PublicKeyHandle> PublicKey;
  std::vector<std::uint8_t> PeerID;
};

/// A matching pair of key handles.
struct KeyPair {
  std::unique_ptr<PrivateKeyHandle> private_key;
  std::unique_ptr<PublicKeyHandle> public_key;
};

/// A new key pair of `type` from `source`. Ed25519 reads a 32-byte seed and ignores `bits`.
Result<KeyPair> CreateKeyPair(KeyType type, int bits, RandomSource& source);

/// A new Ed25519 identity from the kernel's secure random source.
Result<IdentityInfo> GenerateIdentity();

}  // namespace encryption

#endif  // PKG_ENCRYPTION_IDENTITY_H_
