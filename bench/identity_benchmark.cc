// In-process costs: a whole identity against the bare key-pair derivation it wraps.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdint>

#include "pkg/encryption/identity.h"
#include "pkg/encryption/peer_id.h"

namespace {

// The result is built and destroyed inside the loop, so its cleanup counts in the time as well as
// the key derivation.
void BM_GenerateIdentity(benchmark::State& state) {
  for (auto _ : state) {
    encryption::Result<encryption::IdentityInfo> identity = encryption::GenerateIdentity();
    benchmark::DoNotOptimize(identity.value.PeerID.data());
  }
}
BENCHMARK(BM_GenerateIdentity);

// The floor: libsodium's seed-to-key-pair call alone, on a fixed seed.
void BM_SodiumSeedKeypair(benchmark::State& state) {
  // After SkipWithError the loop below makes no pass, so nothing is timed if the library failed to
  // start.
  if (sodium_init() < 0) state.SkipWithError("sodium_init failed");
  std::array<std::uint8_t, 32> seed{};
  seed[0] = 1;
  std::array<std::uint8_t, 32> public_key;
  std::array<std::uint8_t, 64> private_key;
  for (auto _ : state) {
    crypto_sign_ed25519_seed_keypair(public_key.data(), private_key.data(), seed.data());
    benchmark::DoNotOptimize(public_key.data());
    // Gives neighbouring passes different input; the byte wraps from 255 to 0, so the seeds repeat
    // after 256 passes.
    seed[1]++;
  }
  sodium_memzero(private_key.data(), private_key.size());
}
BENCHMARK(BM_SodiumSeedKeypair);

void BM_PeerIDText(benchmark::State& state) {
  // Made once before the loop, so that only the text encoding is timed.
  encryption::Result<encryption::IdentityInfo> identity = encryption::GenerateIdentity();
  for (auto _ : state) {
    std::string text = encryption::PeerIDText(identity.value.PeerID);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_PeerIDText);

}  // namespace

BENCHMARK_MAIN();
