#ifndef PKG_PLATFORM_PROCESS_H_
#define PKG_PLATFORM_PROCESS_H_

// The ground floor of the platform: the names of the standard descriptors and of the fatal
// status, and the calls that act on the process itself. Everything else of the layer builds on
// it; it includes nothing of the layer.

namespace platform {

/// The standard descriptors.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

/// The status of a process that stops because the system failed it: a start-up step, the
/// kernel's random generator, or memory. It shares its number with a misuse of the command
/// line, but not its meaning.
inline constexpr int kExitFatal = 2;

/// Ends the process at once with `status`: no exit-time work runs and nothing is flushed.
[[noreturn]] void Exit(int status);

/// prctl(2) PR_SET_DUMPABLE: 0 or the errno.
int SetDumpable(bool dumpable);

}  // namespace platform

#endif  // PKG_PLATFORM_PROCESS_H_
