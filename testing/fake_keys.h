#ifndef TESTING_FAKE_KEYS_H_
#define TESTING_FAKE_KEYS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pkg/encryption/error.h"
#include "pkg/encryption/key_handles.h"
#include "pkg/encryption/key_type.h"

namespace testing_support {

/// A key handle of either kind (`Handle` is PublicKeyHandle or PrivateKeyHandle) with any type
/// and any raw bytes, or whose GetRawBytes fails; it counts the questions about its type.
template <typename Handle>
class FakeKey final : public Handle {
 public:
  /// What GetRawBytes gives: a view for public keys, a fresh buffer for private ones.
  using RawBytes = decltype(std::declval<const Handle&>().GetRawBytes());

  /// A key of `type` holding `bytes`; with `failure`, GetRawBytes fails with that text.
  FakeKey(encryption::KeyType type, std::vector<std::uint8_t> bytes,
          std::optional<std::string> failure = std::nullopt)
      : type_(type), bytes_(std::move(bytes)), failure_(std::move(failure)) {}

  /// The bytes given at construction (copied for a private key), or the failure.
  RawBytes GetRawBytes() const override {
    using Value = decltype(RawBytes::value);
    if (failure_) return encryption::Failure<Value>({*failure_});
    return {Value(std::span<const std::uint8_t>(bytes_)), std::nullopt};
  }

  /// The type given at construction; counted.
  encryption::KeyType GetKeyType() const override {
    ++type_queries_;
    return type_;
  }

  /// How many times GetKeyType has been called.
  int type_queries() const { return type_queries_; }

 private:
  encryption::KeyType type_;
  std::vector<std::uint8_t> bytes_;
  std::optional<std::string> failure_;
  mutable int type_queries_ = 0;
};

/// A public key handle as FakeKey describes.
using FakePublicKey = FakeKey<encryption::PublicKeyHandle>;

/// A private key handle as FakeKey describes.
using FakePrivateKey = FakeKey<encryption::PrivateKeyHandle>;

}  // namespace testing_support

#endif  // TESTING_FAKE_KEYS_H_
