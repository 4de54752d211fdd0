/*
 * Plays back fixed bytes through ReadRandom, in pieces small enough to force short reads.
 */
#include "testing/scripted_source.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace testing_support {

ScriptedSource::ScriptedSource(std::vector<std::uint8_t> bytes, std::size_t piece)
    : bytes_(std::move(bytes)), piece_(piece) {}

encryption::Result<std::size_t> ScriptedSource::ReadRandom(std::span<std::uint8_t> buffer) {
  ++calls_;
  if (piece_ == 0) return {0, std::nullopt};
  // With 5 bytes, piece 2 and a large buffer, calls give 2, 2, 1, then fail.
  const std::size_t n = std::min({buffer.size(), piece_, bytes_.size() - given_});
  if (n == 0) return encryption::Failure<std::size_t>({"source ran dry"});
  std::memcpy(buffer.data(), bytes_.data() + given_, n);
  given_ += n;
  return {n, std::nullopt};
}

}  // namespace testing_support
