/*
 * Owns a heap buffer that is zeroed before it is freed, whether by destruction or by a move
 * assignment over it.
 */
#include "pkg/encryption/secret_bytes.h"

#include <sodium.h>

#include <cstring>
#include <utility>

namespace encryption {

SecretBytes::SecretBytes(std::size_t size)
    : data_(size == 0 ? nullptr : new std::uint8_t[size]()), size_(size) {}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes) : SecretBytes(bytes.size()) {
  if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
}

SecretBytes::~SecretBytes() { Wipe(); }

// Zeroing the source's size keeps it in step with the pointer it has just given up.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    Wipe();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SecretBytes::Wipe() {
  // Must come before the reset, which frees the bytes, and needs the old size_.
  if (data_) sodium_memzero(data_.get(), size_);
  data_.reset();
  size_ = 0;
}

}  // namespace encryption
