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

/// A new key pair of `type` from `source`. Ed25519 reads a 32-byte seed, in as many reads as
/// the source needs, and ignores `bits`; other types are refused. A read that fails, or that
/// gives no bytes, fails the call.
Result<KeyPair> CreateKeyPair(KeyType type, int bits, RandomSource& source);

/// A new Ed25519 identity from the kernel's secure random source. It may block until the
/// kernel's pool is ready (warning once on standard error after 60 seconds), and a failure of
/// the kernel's generator ends the process with status 2 instead of returning.
Result<IdentityInfo> GenerateIdentity();

}  // namespace encryption

#endif  // PKG_ENCRYPTION_IDENTITY_H_
