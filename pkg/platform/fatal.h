#ifndef PKG_PLATFORM_FATAL_H_
#define PKG_PLATFORM_FATAL_H_

#include <cstddef>
#include <span>
#include <string_view>

namespace platform {

/// The most parts of a fatal line.
inline constexpr std::size_t kMaxFatalParts = 6;

namespace fatal_internal {

// The ends behind DieFatally and DieFatallyWithTrace, for lines of at most kMaxFatalParts parts.
[[noreturn]] void EndWithLine(std::span<const std::string_view> parts);
[[noreturn]] void EndWithLineAndTrace(std::span<const std::string_view> parts);

}  // namespace fatal_internal

/// Ends the process with kExitFatal after one line on standard error: "fatal error: ", the
/// parts, a newline, as in DieFatally({"cannot open ", path}). The line goes out in one write
/// that allocates nothing, so it holds at most kMaxFatalParts parts: a call with more does not
/// compile.
template <std::size_t kParts>
[[noreturn]] void DieFatally(const std::string_view (&parts)[kParts]) {
  static_assert(kParts <= kMaxFatalParts, "a fatal line holds at most kMaxFatalParts parts");
  fatal_internal::EndWithLine(parts);
}

/// As DieFatally, with a blank line, "trace:" and the frames of the calls that led here after
/// the line, one a line: "+0x…" for an offset into the executable (addr2line -e resolves it),
/// or the bare address of a frame outside it.
template <std::size_t kParts>
[[noreturn]] void DieFatallyWithTrace(const std::string_view (&parts)[kParts]) {
  static_assert(kParts <= kMaxFatalParts, "a fatal line holds at most kMaxFatalParts parts");
  fatal_internal::EndWithLineAndTrace(parts);
}

/// Start-up step: an exception that escapes, from main or out of a function that may not throw,
/// ends the process with kExitFatal after "fatal error: out of memory" for std::bad_alloc, or
/// "fatal error: " and the exception's what(). Never an abort, so never a core dump.
void EndEscapedExceptionsFatally();

}  // namespace platform

#endif  // PKG_PLATFORM_FATAL_H_
