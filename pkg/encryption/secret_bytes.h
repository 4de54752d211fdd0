#ifndef PKG_ENCRYPTION_SECRET_BYTES_H_
#define PKG_ENCRYPTION_SECRET_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace encryption {

/// A fixed-size buffer for key material: never grows, moves but never copies, and is wiped
/// with sodium_memzero when released.
class SecretBytes {
 public:
  SecretBytes() = default;
  /// A buffer of `size` zero bytes.
  explicit SecretBytes(std::size_t size);
  /// A buffer holding a copy of `bytes`.
  explicit SecretBytes(std::span<const std::uint8_t> bytes);
  ~SecretBytes();

  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::span<std::uint8_t> span() { return {data_.get(), size_}; }
  std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }

 private:
  void Wipe();

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

}  // namespace encryption

#endif  // PKG_ENCRYPTION_SECRET_BYTES_H_
