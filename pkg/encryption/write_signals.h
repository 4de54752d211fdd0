#ifndef PKG_ENCRYPTION_WRITE_SIGNALS_H_
#define PKG_ENCRYPTION_WRITE_SIGNALS_H_

namespace encryption {

/// Start-up step: makes file writes report EPIPE ("broken pipe") and EFBIG ("file too large")
/// as errors instead of ending the process by SIGPIPE or SIGXFSZ. Writes to standard output and
/// standard error still end it by SIGPIPE, through WriteToStream.
void SetUpWriteSignals();

}  // namespace encryption

#endif  // PKG_ENCRYPTION_WRITE_SIGNALS_H_
