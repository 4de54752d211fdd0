#ifndef TESTING_CHILD_PROCESS_H_
#define TESTING_CHILD_PROCESS_H_

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/encryption/error.h"

namespace testing_support {

/// What a child left behind: its two streams, byte for byte, and how it ended.
struct ChildResult {
  std::string out;
  std::string err;
  bool exited = false;
  int exit_status = -1;  // when exited
  bool signaled = false;
  int signal = 0;  // when signaled
};

/// How to set up the child before it runs.
struct ChildSetup {
  std::string cwd;                   // empty: the test's own directory
  std::optional<uid_t> as_user;      // switch to this user and group (e.g. kNobody) first
  std::function<void()> before_run;  // runs in the child last, after the streams are set up
};

/// A set-up that runs the child in `directory`, with nothing else changed.
ChildSetup InDirectory(const std::string& directory);

/// The unprivileged user and group that denied-permission cases run as under root.
inline constexpr uid_t kNobody = 65534;

/// Whether the tests run as root, who passes every permission check and may switch users.
bool IsRoot();

/// Runs the program at `path` with exactly `argv` (argv[0] included, any bytes) and the test's
/// environment; standard input is /dev/null, standard output and error are captured.
ChildResult RunProgram(const std::string& path, const std::vector<std::string>& argv,
                       const ChildSetup& setup = {});

/// Runs `body` in a forked child whose status is body's return value; streams as RunProgram.
ChildResult RunFunction(const std::function<int()>& body, const ChildSetup& setup = {});

/// True when the child exited, and with `status`.
bool Exited(const ChildResult& result, int status);

/// How a child ended: "exit N", "signal N" or "unknown end".
std::string EndOf(const ChildResult& result);

/// How a child ended and what it wrote, in one line: "END, out [OUT], err [ERR]".
std::string Summary(const ChildResult& result);

/// The status of a child whose report did not all reach standard output.
inline constexpr int kReportLost = 3;

/// For a child's body: writes `report` to standard output (the parent's `out`), or to `fd`, and
/// gives the child's status, 0 when all of it went out, else kReportLost.
int WriteReport(std::string_view report, int fd = 1);

/// For a child's body: WriteReport of the error's text, or of "ok" without one.
int ReportError(const std::optional<encryption::Error>& error);

/// A short description for test failure messages.
std::string Describe(const ChildResult& result);

/// Runs `attempt` in a forked child, which may change that child for good (filters, namespaces):
/// nothing when it gives nothing, else the reason it gives, or how the child ended without one.
std::optional<std::string> RefusalInChild(
    const std::function<std::optional<std::string>()>& attempt);

/// The lowest descriptor number that is free now, which the next open takes.
int LowestFreeDescriptor();

/// A child run whose descriptor `fd` was a packet socket, so that each write shows as one packet.
struct PacketRun {
  ChildResult child;
  std::vector<std::string> packets;
};

/// Runs `run` (RunProgram or RunFunction with the set-up it is given) with `fd` of the child a
/// packet socket, after `setup` and before its before_run.
PacketRun RunWithPackets(int fd, const std::function<ChildResult(const ChildSetup&)>& run,
                         ChildSetup setup = {});

/// A copy of the program at `path`, mode 0755, in `directory`, which gets mode 0755 too: for a
/// child that runs as another user, who may not reach the build tree (a home of mode 0700).
/// Gives the copy's path, or "" when it could not be made.
std::string CopyProgramForAnyUser(const std::string& path, const std::string& directory);

}  // namespace testing_support

#endif  // TESTING_CHILD_PROCESS_H_
