#include "testing/syscall_faults.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "testing/child_process.h"

namespace testing_support {

namespace {

// What the supervisor finds in Injector::listener before and instead of a descriptor.
constexpr int kListenerPending = -1;
constexpr int kNoListener = -2;
// The listener moves up here, away from the low descriptors that tests predict for the code
// under test.
constexpr int kListenerFloor = 512;

// Everything the supervisor thread and the filtered thread share.
struct Injector {
  std::vector<Fault> faults;
  std::unique_ptr<std::atomic<int>[]> matches;  // one count per fault
  pid_t thread = 0;                             // the only caller whose calls are answered
  // One notification and one answer, each at least as large as the running kernel has it.
  std::vector<seccomp_notif> request;
  std::vector<seccomp_notif_resp> response;
  std::atomic<int> listener{kListenerPending};
  std::atomic<bool> ready{false};
};

// Set once for good; reachable until the process ends, as the supervisor never stops using it.
std::atomic<Injector*> installed{nullptr};

bool WellFormed(const Fault& fault) {
  if (fault.system_call < 0 || fault.nth < 0) return false;
  if (fault.argument && fault.argument->index >= 6) return false;
  switch (fault.kind) {
    case Fault::Kind::kFail:
      return fault.error > 0 && fault.error <= 4095;
    case Fault::Kind::kReturn:
      return true;
    case Fault::Kind::kPartialWrite:
      return fault.system_call == SYS_write && fault.value >= 0;
  }
  return false;
}

// Sends the calls that match some fault to the listener, and lets all others through unseen.
std::vector<sock_filter> Program(const std::vector<Fault>& faults) {
  const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  const sock_filter notify = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF);
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      allow,
  };
  for (const Fault& fault : faults) {
    // Each block notifies or falls through to the next one.
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(fault.system_call),
                               0, static_cast<unsigned char>(fault.argument ? 3 : 1)));
    if (fault.argument) {
      // The low half of the argument on this little-endian machine.
      program.push_back(BPF_STMT(
          BPF_LD | BPF_W | BPF_ABS,
          static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * fault.argument->index)));
      program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, fault.argument->value, 0, 1));
    }
    program.push_back(notify);
  }
  program.push_back(allow);
  return program;
}

bool Matches(const Fault& fault, const seccomp_data& call) {
  return call.nr == fault.system_call &&
         (!fault.argument ||
          static_cast<std::uint32_t>(call.args[fault.argument->index]) == fault.argument->value);
}

// How many elements of T hold `bytes`.
template <typename T>
std::size_t ElementsFor(std::size_t bytes) {
  return std::max<std::size_t>(1, (bytes + sizeof(T) - 1) / sizeof(T));
}

// Counts `request` against every fault and fills `response` by the first fault it hits.
void Answer(Injector& injector, const seccomp_notif& request, seccomp_notif_resp& response) {
  response.id = request.id;
  response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  // Other threads are not the code under test, and a forked child shares neither our memory nor
  // our descriptors: their calls just run.
  if (static_cast<pid_t>(request.pid) != injector.thread) return;
  const Fault* hit = nullptr;
  for (std::size_t i = 0; i < injector.faults.size(); ++i) {
    const Fault& fault = injector.faults[i];
    if (!Matches(fault, request.data)) continue;
    const int count = injector.matches[i].fetch_add(1) + 1;
    if (hit == nullptr && (fault.nth == 0 || fault.nth == count)) hit = &fault;
  }
  if (hit == nullptr) return;
  response.flags = 0;
  switch (hit->kind) {
    case Fault::Kind::kFail:
      response.error = -hit->error;
      return;
    case Fault::Kind::kReturn:
      response.val = hit->value;
      return;
    case Fault::Kind::kPartialWrite: {
      // The caller's descriptor and buffer are ours too; this thread is not filtered, so the
      // write goes straight to the kernel.
      const auto& args = request.data.args;
      const ssize_t written =
          write(static_cast<int>(args[0]), reinterpret_cast<const void*>(args[1]),
                std::min<std::uint64_t>(static_cast<std::uint64_t>(hit->value), args[2]));
      if (written < 0) {
        response.error = -errno;
      } else {
        response.val = written;
      }
      return;
    }
  }
}

// The supervisor thread. While a call waits here, the filtered thread may hold any lock (malloc's,
// stdio's), so past start-up this allocates nothing and takes no lock.
void Supervise(Injector* injector) {
  int listener;
  while ((listener = injector->listener.load()) == kListenerPending) sched_yield();
  if (listener == kNoListener) return;
  const int moved = fcntl(listener, F_DUPFD_CLOEXEC, kListenerFloor);
  if (moved >= 0) {
    close(listener);
    listener = moved;
  }
  injector->ready.store(true);
  seccomp_notif& request = injector->request.front();
  seccomp_notif_resp& response = injector->response.front();
  const std::size_t request_bytes = injector->request.size() * sizeof(seccomp_notif);
  const std::size_t response_bytes = injector->response.size() * sizeof(seccomp_notif_resp);
  for (;;) {
    // The kernel refuses a notification buffer that is not all zero.
    std::memset(&request, 0, request_bytes);
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
      // ENOENT: the caller was interrupted before we read its call, which it will make again.
      if (errno == EINTR || errno == ENOENT) continue;
      break;
    }
    std::memset(&response, 0, response_bytes);
    Answer(*injector, request, response);
    // ENOENT: a signal interrupted the caller meanwhile; the kernel makes the call again.
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response) != 0 && errno != ENOENT) break;
  }
  static constexpr char kStopped[] =
      "syscall_faults: the supervisor stopped; covered calls now fail with ENOSYS\n";
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, kStopped, sizeof kStopped - 1);
  close(listener);  // better than waiting forever
}

}  // namespace

bool InjectFaults(std::vector<Fault> faults) {
  if (installed.load() != nullptr || !std::all_of(faults.begin(), faults.end(), WellFormed)) {
    return false;
  }
  std::vector<sock_filter> program = Program(faults);
  seccomp_notif_sizes sizes{};
  if (program.size() > BPF_MAXINSNS || syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes)) {
    return false;
  }
  auto injector = std::make_unique<Injector>();
  injector->matches = std::make_unique<std::atomic<int>[]>(faults.size());
  injector->faults = std::move(faults);
  injector->thread = gettid();
  injector->request.resize(ElementsFor<seccomp_notif>(sizes.seccomp_notif));
  injector->response.resize(ElementsFor<seccomp_notif_resp>(sizes.seccomp_notif_resp));
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;

  // Started before the filter, so the supervisor is not under it. With every signal blocked
  // there, signals sent to the process still reach the code under test.
  std::thread supervisor;
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    supervisor = std::thread(Supervise, injector.get());
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!supervisor.joinable()) return false;

  sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  const long listener =
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter);
  if (listener < 0) {
    injector->listener.store(kNoListener);
    supervisor.join();
    return false;
  }
  supervisor.detach();
  injector->listener.store(static_cast<int>(listener));
  // Returns only once the listener has left the low descriptors. Spins, since from here on any
  // system call of this thread may be one the faults count.
  while (!injector->ready.load()) __builtin_ia32_pause();
  installed.store(injector.release());
  return true;
}

int MatchingCalls(std::size_t index) {
  const Injector* injector = installed.load();
  if (injector == nullptr || index >= injector->faults.size()) return -1;
  return injector->matches[index].load();
}

std::optional<std::string> ProbeFaultInjection() {
  return RefusalInChild([]() -> std::optional<std::string> {
    // The steps of InjectFaults that the kernel may refuse, each named when it does.
    seccomp_notif_sizes sizes{};
    if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) {
      return std::string("seccomp(SECCOMP_GET_NOTIF_SIZES): ") + std::strerror(errno);
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
      return std::string("prctl(PR_SET_NO_NEW_PRIVS): ") + std::strerror(errno);
    }
    std::vector<sock_filter> program = Program({{.system_call = SYS_getppid}});
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter) <
        0) {
      return std::string("seccomp(SECCOMP_FILTER_FLAG_NEW_LISTENER): ") + std::strerror(errno);
    }
    return std::nullopt;  // the probe makes no covered call, so nothing waits for the listener
  });
}

const std::optional<std::string>& FaultInjectionRefusal() {
  static const std::optional<std::string> refusal = ProbeFaultInjection();
  return refusal;
}

}  // namespace testing_support
