/*
 * Runs a program or a function in a forked child and gives back its output, its errors and how it
 * ended. Both kinds of run go through Spawn, which makes the pipes and forks; the child sets
 * itself up and runs, while the parent drains the pipes and then reaps it. The remaining helpers
 * build on that: they format results, send short reports out of a child, or pass an extra socket
 * in through the set-up hook.
 */
#include "testing/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testing_support {

namespace {

[[noreturn]] void ChildFail(const char* what) {
  std::fprintf(stderr, "child set-up failed: %s: %s\n", what, std::strerror(errno));
  _exit(127);
}

// Everything a child needs before its real work; never returns on failure.
void PrepareChild(int out_write, int err_write, const ChildSetup& setup) {
  // Ignored signals and the blocked mask are inherited across fork and exec, so the child resets
  // them to keep the test runner's own settings from changing how it ends.
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int in = open("/dev/null", O_RDONLY);
  if (in < 0 || dup2(in, 0) < 0 || dup2(out_write, 1) < 0 || dup2(err_write, 2) < 0) {
    ChildFail("streams");
  }
  // If descriptor 0, 1 or 2 was free, open() may have returned one of them, and closing it would
  // take away a standard stream just set up.
  if (in > 2) close(in);
  close(out_write);
  close(err_write);
  if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) ChildFail("chdir");
  if (setup.as_user) {
    const gid_t group = static_cast<gid_t>(*setup.as_user);
    // The user id goes last: once root is given up, the process may no longer change its groups.
    // The same number serves as user and group.
    if (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 ||
        setresuid(*setup.as_user, *setup.as_user, *setup.as_user) != 0) {
      ChildFail("switch user");
    }
  }
  if (setup.before_run) setup.before_run();
}

// Drains both pipes until the child closes them, then reaps it.
ChildResult Collect(pid_t pid, int out_read, int err_read) {
  ChildResult result;
  pollfd fds[2] = {{out_read, POLLIN, 0}, {err_read, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  // Both pipes are polled together, so a child that fills one while the other stays silent cannot
  // block forever. The loop ends when each write end is closed, including copies inherited by
  // processes the child started.
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data also sets revents, and the read then returns 0, which closes this
      // side.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll() skips negative descriptors, so the finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signaled = true;
    result.signal = WTERMSIG(status);
  }
  return result;
}

ChildResult Spawn(const std::function<void()>& run, const ChildSetup& setup) {
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps these descriptors out of an executed program; the copies that dup2 puts on
  // 1 and 2 do not carry the flag and stay open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) std::abort();
  // Unflushed stdio data would be duplicated by fork, and the child could then print the parent's
  // text into the captured output.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    PrepareChild(out_pipe[1], err_pipe[1], setup);
    run();
    _exit(127);
  }
  // While the parent held its own write ends, the reads in Collect would never see the end of the
  // stream.
  close(out_pipe[1]);
  close(err_pipe[1]);
  return Collect(pid, out_pipe[0], err_pipe[0]);
}

}  // namespace

ChildSetup InDirectory(const std::string& directory) {
  ChildSetup setup;
  setup.cwd = directory;
  return setup;
}

bool IsRoot() { return geteuid() == 0; }

ChildResult RunProgram(const std::string& path, const std::vector<std::string>& argv,
                       const ChildSetup& setup) {
  return Spawn(
      [&] {
        // The pointers borrow from `argv`, which lives until exec replaces the process. `path` is
        // not added, so argv[0] must come from the caller.
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(path.c_str(), args.data());
        ChildFail("exec");
      },
      setup);
}

ChildResult RunFunction(const std::function<int()>& body, const ChildSetup& setup) {
  // _exit does not flush stdio, so text still buffered by `body` is lost; WriteReport writes
  // directly. Only the low 8 bits of the result reach the parent.
  return Spawn([&] { _exit(body()); }, setup);
}

bool Exited(const ChildResult& result, int status) {
  return result.exited && result.exit_status == status;
}

std::string EndOf(const ChildResult& result) {
  return result.exited     ? "exit " + std::to_string(result.exit_status)
         : result.signaled ? "signal " + std::to_string(result.signal)
                           : "unknown end";
}

std::string Summary(const ChildResult& result) {
  return EndOf(result) + ", out [" + result.out + "], err [" + result.err + "]";
}

int WriteReport(std::string_view report, int fd) {
  while (!report.empty()) {
    const ssize_t n = write(fd, report.data(), report.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kReportLost;
    report.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// The status tells only whether the report was written; whether there was an error shows in the
// text.
int ReportError(const std::optional<encryption::Error>& error) {
  return WriteReport(error ? error->text : "ok");
}

std::string Describe(const ChildResult& result) {
  return EndOf(result) + "\nstdout: [" + result.out + "]\nstderr: [" + result.err + "]";
}

std::optional<std::string> RefusalInChild(
    const std::function<std::optional<std::string>()>& attempt) {
  const ChildResult probe = RunFunction([&] {
    const std::optional<std::string> refusal = attempt();
    if (!refusal) return 0;
    WriteReport(*refusal);
    return 1;
  });
  // Exit 0 stands for no refusal. A child that died without a report, for example by signal 11,
  // gives "the probe child ended with signal 11".
  if (Exited(probe, 0)) return std::nullopt;
  return probe.out.empty() ? "the probe child ended with " + EndOf(probe) : probe.out;
}

// open() returns the lowest free number, and closing it frees it again, so the answer holds only
// until another descriptor is opened.
int LowestFreeDescriptor() {
  const int fd = open("/dev/null", O_RDONLY);
  if (fd >= 0) close(fd);
  return fd;
}

PacketRun RunWithPackets(int fd, const std::function<ChildResult(const ChildSetup&)>& run,
                         ChildSetup setup) {
  int ends[2];
  // SOCK_SEQPACKET keeps message boundaries, so each recv below yields one packet.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
  // Runs in the child as the last set-up step, and calls the caller's own hook once `fd` is in
  // place. `run` must hand on the set-up it receives, or the socket never reaches the child.
  setup.before_run = [fd, write_end = ends[1], then = setup.before_run] {
    if (dup2(write_end, fd) != fd) ChildFail("packet socket");
    if (then) then();
  };
  PacketRun packets;
  packets.child = run(setup);
  close(ends[1]);
  // The child has ended, so every packet it wrote is here; a helper it left may still hold the
  // socket, so do not wait for its end. 0 is the end of the stream, as no write here is empty.
  char buffer[65536];
  for (ssize_t n; (n = recv(ends[0], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
    packets.packets.emplace_back(buffer, static_cast<std::size_t>(n));
  }
  close(ends[0]);
  return packets;
}

std::string CopyProgramForAnyUser(const std::string& path, const std::string& directory) {
  // Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole path is taken as the
  // name.
  const std::string copy = directory + "/" + path.substr(path.rfind('/') + 1);
  const int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int to = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  bool copied = from >= 0 && to >= 0;
  char buffer[65536];
  for (ssize_t n; copied && (n = read(from, buffer, sizeof buffer)) != 0;) {
    // A read error or a short write ends the loop as a failure.
    copied = n > 0 && write(to, buffer, static_cast<std::size_t>(n)) == n;
  }
  if (from >= 0) close(from);
  if (to >= 0 && close(to) != 0) copied = false;
  // The umask may have removed bits from the mode given to open(), so it is set again; other users
  // also need search permission on the directory.
  copied = copied && chmod(copy.c_str(), 0755) == 0 && chmod(directory.c_str(), 0755) == 0;
  return copied ? copy : "";
}

}  // namespace testing_support
