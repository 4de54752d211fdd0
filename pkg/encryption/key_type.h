#ifndef PKG_ENCRYPTION_KEY_TYPE_H_
#define PKG_ENCRYPTION_KEY_TYPE_H_

#include <cstdint>

namespace encryption {

/// The libp2p key-type enumeration; its numbers are what the key records carry.
enum class KeyType : std::int32_t {
  RSA = 0,
  Ed25519 = 1,
  Secp256k1 = 2,
  ECDSA = 3,
};

}  // namespace encryption

#endif  // PKG_ENCRYPTION_KEY_TYPE_H_
