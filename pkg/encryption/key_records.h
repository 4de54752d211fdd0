#ifndef PKG_ENCRYPTION_KEY_RECORDS_H_
#define PKG_ENCRYPTION_KEY_RECORDS_H_

#include <cstdint>
#include <vector>

#include "pkg/encryption/error.h"
#include "pkg/encryption/key_handles.h"
#include "pkg/encryption/secret_bytes.h"

namespace encryption {

/// The libp2p `PublicKey` record of the key in protobuf wire form (36 bytes for Ed25519),
/// or the handle's GetRawBytes error unchanged.
Result<std::vector<std::uint8_t>> EncodePublicKeyRecord(const PublicKeyHandle& key);

/// The libp2p `PrivateKey` record of the key in protobuf wire form (68 bytes for Ed25519),
/// or the handle's GetRawBytes error unchanged.
Result<SecretBytes> EncodePrivateKeyRecord(const PrivateKeyHandle& key);

}  // namespace encryption

#endif  // PKG_ENCRYPTION_KEY_RECORDS_H_
