#ifndef PKG_PLATFORM_SYSTEM_ERROR_TEXT_H_
#define PKG_PLATFORM_SYSTEM_ERROR_TEXT_H_

#include <array>
#include <string>
#include <string_view>

namespace platform {

/// The lower-case reason text of a Linux error number, such as "permission denied" for 13;
/// "errno N" for numbers without a text of their own.
std::string SystemErrorText(int number);

/// Room for "errno " followed by any int.
using ErrnoTextBuffer = std::array<char, 24>;

/// The same text without allocating: a static text, or "errno N" written into `spare` (the
/// view lives as long as `spare`).
std::string_view SystemErrorTextView(int number, ErrnoTextBuffer& spare);

}  // namespace platform

#endif  // PKG_PLATFORM_SYSTEM_ERROR_TEXT_H_
