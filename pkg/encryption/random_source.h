#ifndef PKG_ENCRYPTION_RANDOM_SOURCE_H_
#define PKG_ENCRYPTION_RANDOM_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "pkg/encryption/error.h"

namespace encryption {

/// A source of random bytes.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  /// Places up to buffer.size() random bytes at the start of `buffer` and returns how many,
  /// or an error. A source may deliver fewer bytes than asked.
  virtual Result<std::size_t> ReadRandom(std::span<std::uint8_t> buffer) = 0;
};

}  // namespace encryption

#endif  // PKG_ENCRYPTION_RANDOM_SOURCE_H_
