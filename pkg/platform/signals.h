#ifndef PKG_PLATFORM_SIGNALS_H_
#define PKG_PLATFORM_SIGNALS_H_

namespace platform {

/// Start-up step: makes file writes report EPIPE ("broken pipe") and EFBIG ("file too large")
/// as errors instead of ending the process by SIGPIPE or SIGXFSZ. Writes to standard output and
/// standard error still end it by SIGPIPE, through WriteToStream.
void SetUpWriteSignals();

/// Ends the process by SIGPIPE with its default action, whatever its disposition or mask.
[[noreturn]] void DieOfBrokenPipe();

}  // namespace platform

#endif  // PKG_PLATFORM_SIGNALS_H_
