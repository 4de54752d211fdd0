/*
 * Parses a text file of known-answer keys, one per line with four fields separated by whitespace,
 * turning the hexadecimal ones into bytes. The first bad line stops the load, and keys read before
 * it stay in the result, so callers must look at the problem text first.
 */
#include "testing/vectors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace testing_support {

std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  // Adding to i instead of subtracting from size() keeps an empty string from wrapping around.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

KeyVectors LoadKeyVectors() {
  const std::string path = IDENTITY_TESTDATA_DIR "/ed25519-rfc8032-vectors.txt";
  KeyVectors result;
  std::ifstream file(path);
  if (!file) {
    result.problem = "cannot read the known-answer data " + path + ": " + std::strerror(errno);
    return result;
  }
  std::string line;
  // Skipped lines are numbered too, so a problem names the real line.
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    KeyVector vector;
    std::string seed;
    std::string public_key;
    fields >> vector.name >> seed >> public_key >> vector.peer_id_text;
    const std::vector<std::uint8_t> seed_bytes = FromHex(seed);
    const std::vector<std::uint8_t> public_bytes = FromHex(public_key);
    // Must come before the copies, which would overrun the 32-byte arrays if given more bytes.
    if (!fields || seed_bytes.size() != 32 || public_bytes.size() != 32) {
      result.problem = path + ":" + std::to_string(number) + ": not a known-answer line";
      return result;
    }
    std::copy(seed_bytes.begin(), seed_bytes.end(), vector.seed.begin());
    std::copy(public_bytes.begin(), public_bytes.end(), vector.public_key.begin());
    result.keys.push_back(vector);
  }
  // Without this, a test looping over no keys would pass unnoticed.
  if (result.keys.empty()) result.problem = path + ": holds no known-answer line";
  return result;
}

}  // namespace testing_support
