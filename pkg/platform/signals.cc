#include "pkg/platform/signals.h"

#include <signal.h>

#include "pkg/platform/process.h"

namespace platform {

void SetUpWriteSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

void DieOfBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
  // Unblocked and with its default action, a signal raised at this thread ends the process
  // before raise returns.
  raise(SIGPIPE);
  Exit(kExitFatal);  // Not reached.
}

}  // namespace platform
