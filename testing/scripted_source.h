#ifndef TESTING_SCRIPTED_SOURCE_H_
#define TESTING_SCRIPTED_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pkg/encryption/error.h"
#include "pkg/encryption/random_source.h"

namespace testing_support {

/// A random source that hands out fixed bytes in order and counts what it gave.
class ScriptedSource final : public encryption::RandomSource {
 public:
  /// Offers `bytes`, at most `piece` of them a call; with `piece` 0 every call succeeds with
  /// no bytes.
  explicit ScriptedSource(std::vector<std::uint8_t> bytes, std::size_t piece = 1024);

  /// Copies the next bytes on offer into `buffer`; fails with "source ran dry" when it would
  /// give none (nothing left, or an empty buffer).
  encryption::Result<std::size_t> ReadRandom(std::span<std::uint8_t> buffer) override;

  /// How many bytes it has handed out so far.
  std::size_t given() const { return given_; }
  /// How many times ReadRandom has been called.
  int calls() const { return calls_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t piece_;
  std::size_t given_ = 0;
  int calls_ = 0;
};

}  // namespace testing_support

#endif  // TESTING_SCRIPTED_SOURCE_H_
