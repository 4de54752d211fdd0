#ifndef PKG_PLATFORM_PROCESS_H_
#define PKG_PLATFORM_PROCESS_H_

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

/// Start-up step: makes the process non-dumpable, so that no core dump holds the key and no
/// other process of the user can read its memory through /proc. If that fails the process
/// ends with kExitFatal after a fatal message.
void KeepOutOfCoreDumps();

/// Start-up step: opens each standard descriptor that is not open on /dev/null for reading and
/// writing, so that lines for a closed stream are dropped and no file takes one of these
/// numbers. If a descriptor cannot be checked, or /dev/null cannot be opened on it, the process
/// ends with kExitFatal after a fatal message.
void SetUpStandardDescriptors();

}  // namespace platform

#endif  // PKG_PLATFORM_PROCESS_H_
