#ifndef PKG_PLATFORM_STARTUP_H_
#define PKG_PLATFORM_STARTUP_H_

// Start-up steps that the system cannot run without: each ends the process with kExitFatal
// after a fatal line when the system refuses it.

namespace platform {

/// Opens each standard descriptor that is not open on /dev/null for reading and writing, so
/// that lines for a closed stream are dropped and no file takes one of these numbers. Runs
/// before anything writes to a stream. If a descriptor cannot be checked, or /dev/null cannot
/// be opened on it, the process ends with kExitFatal after a fatal message.
void SetUpStandardDescriptors();

/// Makes the process non-dumpable, so that no core dump holds the key and no other process of
/// the user can read its memory through /proc. Runs before the first read of the kernel's
/// generator. If that fails the process ends with kExitFatal after a fatal message.
void KeepOutOfCoreDumps();

}  // namespace platform

#endif  // PKG_PLATFORM_STARTUP_H_
