#ifndef PKG_PLATFORM_SYSTEM_ERROR_TEXT_H_
#define PKG_PLATFORM_SYSTEM_ERROR_TEXT_H_

#include <array>
#include <string>
#include <string_view>

namespace platform {

/// The cause of a call that reported no error but moved nothing: a write that took no bytes, a
/// read that gave none before the end. Its text is "unexpected EOF".
inline constexpr int kNoProgress = -1;

/// The lower-case reason text of a Linux error number, such as "permission denied" for 13, or
/// "unexpected EOF" for kNoProgress; "errno N" for other numbers without a text of their own.
std::string SystemErrorText(int number);

/// Room for "errno " followed by any int.
using ErrnoTextBuffer = std::array<char, 24>;

/// The same text without allocating: a static text, or "errno N" written into `spare` (the
/// view lives as long as `spare`).
std::string_view SystemErrorTextView(int number, ErrnoTextBuffer& spare);

}  // namespace platform

#endif  // PKG_PLATFORM_SYSTEM_ERROR_TEXT_H_
