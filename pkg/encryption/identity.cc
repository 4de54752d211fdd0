#include "pkg/encryption/identity.h"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "pkg/encryption/peer_id.h"
#include "pkg/encryption/secret_bytes.h"
#include "pkg/encryption/secure_random_source.h"

namespace encryption {

namespace {

// Ed25519 ignores it; the generator's contract asks for one.
constexpr int kIdentityKeyBits = 2048;

// libsodium's own random bytes come from the secure source too, so that every read of the
// kernel's generator follows its rules: its wait, its warning, its fatal end.
const char* SecureSourceName() { return "identity secure source"; }

void FillFromSecureSource(void* const buffer, const std::size_t size) {
  SecureRandomSource().ReadRandom({static_cast<std::uint8_t*>(buffer), size});
}

std::uint32_t RandomWordFromSecureSource() {
  std::uint32_t word = 0;
  FillFromSecureSource(&word, sizeof word);
  return word;
}

randombytes_implementation secure_source_for_sodium = {
    SecureSourceName, RandomWordFromSecureSource, nullptr, nullptr, FillFromSecureSource, nullptr,
};

// Done once, after the first seed, so that the seed is the process's first draw from the kernel.
bool InitialiseSodium() {
  static const bool ready = [] {
    randombytes_set_implementation(&secure_source_for_sodium);
    return sodium_init() >= 0;
  }();
  return ready;
}

Result<KeyPair> CreateEd25519KeyPair(RandomSource& source) {
  SecretBytes seed(kEd25519SeedSize);
  for (std::span<std::uint8_t> empty = seed.span(); !empty.empty();) {
    Result<std::size_t> read = source.ReadRandom(empty);
    if (read.error) return Failure<KeyPair>(std::move(*read.error));
    // A source that stops giving bytes would otherwise be asked for ever.
    if (read.value == 0) return Failure<KeyPair>({"random source gave no bytes"});
    empty = empty.subspan(std::min(read.value, empty.size()));
  }
  if (!InitialiseSodium()) return Failure<KeyPair>({"cannot initialise libsodium"});
  SecretBytes private_key(kEd25519PrivateKeySize);
  std::array<std::uint8_t, kEd25519PublicKeySize> public_key;
  crypto_sign_ed25519_seed_keypair(public_key.data(), private_key.data(), seed.data());
  return {KeyPair{std::make_unique<Ed25519PrivateKey>(std::move(private_key)),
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
