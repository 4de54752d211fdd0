#ifndef TESTING_BYTES_H_
#define TESTING_BYTES_H_

#include <cstdint>
#include <span>
#include <vector>

namespace testing_support {

/// A copy of `span`'s bytes, so that views of any buffer compare and print as values.
inline std::vector<std::uint8_t> Bytes(std::span<const std::uint8_t> span) {
  return {span.begin(), span.end()};
}

}  // namespace testing_support

#endif  // TESTING_BYTES_H_
