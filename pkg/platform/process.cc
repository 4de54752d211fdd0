/*
 * Ends the process without exit-time work, and switches its dumpable flag, giving errno as a
 * value.
 */
#include "pkg/platform/process.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

void Exit(int status) { _exit(status); }

int SetDumpable(bool dumpable) {
  return prctl(PR_SET_DUMPABLE, dumpable ? 1 : 0, 0, 0, 0) == 0 ? 0 : errno;
}

}  // namespace platform
