#include "pkg/encryption/identity.h"

#include <sodium.h>

#include <array>

#include "pkg/encryption/peer_id.h"

namespace encryption {

namespace {

// Ed25519 ignores it; the generator's contract asks for one.
constexpr int kIdentityKeyBits = 2048;

// Wipes a fixed buffer of key material when it goes out of scope.
template <std::size_t N>
struct WipedBuffer {
  std::array<std::uint8_t, N> bytes{};
  ~WipedBuffer() { sodium_memzero(bytes.data(), bytes.size()); }
};

Result<KeyPair> CreateEd25519KeyPair(RandomSource& source) {
  WipedBuffer<kEd25519SeedSize> seed;
  std::size_t filled = 0;
  while (filled < seed.bytes.size()) {
    Result<std::size_t> read = source.ReadRandom(std::span(seed.bytes).subspan(filled));
    if (read.error) return Failure<KeyPair>(std::move(*read.error));
    filled += std::min(read.value, seed.bytes.size() - filled);
  }

  // Initialised only now, so that the seed is the process's first draw from the kernel.
  static const bool sodium_ready = sodium_init() >= 0;
  if (!sodium_ready) return Failure<KeyPair>({"cannot initialise libsodium"});
  WipedBuffer<kEd25519PrivateKeySize> private_key;
  std::array<std::uint8_t, kEd25519PublicKeySize> public_key;
  crypto_sign_ed25519_seed_keypair(public_key.data(), private_key.bytes.data(), seed.bytes.data());
  return {KeyPair{std::make_unique<Ed25519PrivateKey>(private_key.bytes),
                  std::make_unique<Ed25519PublicKey>(public_key)},
          std::nullopt};
}

}  // namespace

Result<KeyPair> CreateKeyPair(KeyType type, int /*bits*/, RandomSource& source) {
  if (type != KeyType::Ed25519) return Failure<KeyPair>({"unsupported key type"});
  return CreateEd25519KeyPair(source);
}

Result<IdentityInfo> GenerateIdentity() {
  Result<KeyPair> pair = CreateKeyPair(KeyType::Ed25519, kIdentityKeyBits, SecureRandomSource());
  if (pair.error) return Failure<IdentityInfo>(std::move(*pair.error));
  Result<std::vector<std::uint8_t>> peer_id = DerivePeerID(*pair.value.public_key);
  if (peer_id.error) return Failure<IdentityInfo>(std::move(*peer_id.error));
  return {IdentityInfo{std::move(pair.value.private_key), std::move(pair.value.public_key),
                       std::move(peer_id.value)},
          std::nullopt};
}

}  // namespace encryption
