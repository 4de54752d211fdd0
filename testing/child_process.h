#ifndef TESTING_CHILD_PROCESS_H_
#define TESTING_CHILD_PROCESS_H_

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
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

/// For a child's body: writes the error's text, or "ok" without one, to standard output (the
/// parent's `out`) and returns the child's status, 0 when all of it went out, else 3.
int ReportError(const std::optional<encryption::Error>& error);

/// A short description for test failure messages.
std::string Describe(const ChildResult& result);

}  // namespace testing_support

#endif  // TESTING_CHILD_PROCESS_H_
