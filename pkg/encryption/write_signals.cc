/*
 * Makes the process ignore SIGPIPE and SIGXFSZ, so that the write itself returns the error.
 */
#include "pkg/encryption/write_signals.h"

#include <signal.h>

namespace encryption {

void SetUpWriteSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace encryption
