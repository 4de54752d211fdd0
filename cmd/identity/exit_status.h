#ifndef CMD_IDENTITY_EXIT_STATUS_H_
#define CMD_IDENTITY_EXIT_STATUS_H_

namespace identity_cmd {

/// The identity command's exit statuses: success or help, a failure of its own, a misuse of the
/// command line. A process that the system fails ends with platform::kExitFatal instead.
enum ExitStatus { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

}  // namespace identity_cmd

#endif  // CMD_IDENTITY_EXIT_STATUS_H_
