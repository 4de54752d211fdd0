/*
 * Loads key test vectors from a text file, one per line with four fields separated by white space.
 * LoadKeyVectors decodes the two hexadecimal fields with FromHex and skips comments, blank lines
 * and lines that do not fit.
 */
#include "testing/vectors.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace testing_support {

std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  // Takes digits in pairs, so "0a1f" gives 0x0a and 0x1f; a single digit left at the end is
  // dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::vector<KeyVector> LoadKeyVectors() {
  std::vector<KeyVector> vectors;
  std::ifstream file(IDENTITY_TESTDATA_DIR "/ed25519-rfc8032-vectors.txt");
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    KeyVector vector;
    std::string seed;
    std::string public_key;
    if (!(fields >> vector.name >> seed >> public_key >> vector.peer_id_text)) continue;
    const std::vector<std::uint8_t> seed_bytes = FromHex(seed);
    const std::vector<std::uint8_t> public_bytes = FromHex(public_key);
    // The copies below fill fixed 32-byte arrays, so other lengths must not get through.
    if (seed_bytes.size() != 32 || public_bytes.size() != 32) continue;
    std::copy(seed_bytes.begin(), seed_bytes.end(), vector.seed.begin());
    std::copy(public_bytes.begin(), public_bytes.end(), vector.public_key.begin());
    vectors.push_back(vector);
  }
  return vectors;
}

}  // namespace testing_support
