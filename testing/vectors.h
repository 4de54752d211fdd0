#ifndef TESTING_VECTORS_H_
#define TESTING_VECTORS_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

/// One RFC 8032 section 7.1 key with the text of its libp2p peer ID.
struct KeyVector {
  std::string name;
  std::array<std::uint8_t, 32> seed;
  std::array<std::uint8_t, 32> public_key;
  std::string peer_id_text;
};

/// The known-answer keys, or why they could not be read (`problem` empty on success).
struct KeyVectors {
  std::vector<KeyVector> keys;
  std::string problem;
};

/// Reads the known-answer keys from the project's testdata folder.
KeyVectors LoadKeyVectors();

/// Bytes from a string of hexadecimal digits.
std::vector<std::uint8_t> FromHex(const std::string& hex);

}  // namespace testing_support

#endif  // TESTING_VECTORS_H_
