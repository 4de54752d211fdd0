#ifndef PKG_ENCRYPTION_PEER_ID_H_
#define PKG_ENCRYPTION_PEER_ID_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pkg/encryption/error.h"
#include "pkg/encryption/key_handles.h"

namespace encryption {

/// The peer ID of a public key: a multihash of its `PublicKey` record, inlined with the
/// identity code up to 42 bytes of record, else sha2-256. Errors of the encoder come back
/// unchanged.
Result<std::vector<std::uint8_t>> DerivePeerID(const PublicKeyHandle& key);

/// The base58btc text of any byte string (52 characters for an Ed25519 peer ID).
std::string PeerIDText(std::span<const std::uint8_t> peer_id);

}  // namespace encryption

#endif  // PKG_ENCRYPTION_PEER_ID_H_
