// The identity command as its users meet it: the built executable in a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "pkg/encryption/identity.h"
#include "pkg/encryption/peer_id.h"
#include "testing/child_process.h"
#include "testing/private_mounts.h"
#include "testing/scripted_source.h"
#include "testing/seccomp.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::ChildResult;
using testing_support::ChildSetup;
using testing_support::Describe;
using testing_support::Exited;
using testing_support::InDirectory;
using testing_support::ListDirectory;
using testing_support::PermissionBits;
using testing_support::ReadFileBytes;
using testing_support::ScriptedSource;
using testing_support::TempDir;

// The name after "Usage of" is the argv[0] that RunIdentity passes, not the path of the
// executable. The text is one piece because these tests compare the whole captured stream.
const std::string kUsage =
    "Usage of identity:\n"
    "  -display-only\n    \tOnly display identity info, don't save\n"
    "  -output string\n    \tOutput path for identity key\n";

ChildResult RunIdentity(const std::vector<std::string>& args, ChildSetup setup = {},
                        const std::string& binary = IDENTITY_BINARY) {
  std::vector<std::string> argv = {"identity"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing_support::RunProgram(binary, argv, setup);
}

// RunIdentity as a user whom permission checks apply to: nobody under root, who passes every
// check, else the tester. That user runs a copy of the executable, since the build tree may lie
// in a home that only its owner may search.
ChildResult RunIdentityUnprivileged(const std::vector<std::string>& args, ChildSetup setup) {
  const TempDir bin;
  const std::string copy = testing_support::CopyProgramForAnyUser(IDENTITY_BINARY, bin.path());
  if (copy.empty()) {
    ADD_FAILURE() << "cannot copy " << IDENTITY_BINARY << " to " << bin.path();
    return {};
  }
  if (testing_support::IsRoot()) setup.as_user = testing_support::kNobody;
  return RunIdentity(args, setup, copy);
}

// What a key file's seed makes: the public key's raw bytes and the peer ID's text.
struct SeedsKey {
  std::string public_key;
  std::string peer_id;
};

SeedsKey KeyOfSeed(const std::string& seed) {
  ScriptedSource source(std::vector<std::uint8_t>(seed.begin(), seed.end()));
  encryption::Result<encryption::KeyPair> pair =
      encryption::CreateKeyPair(encryption::KeyType::Ed25519, 2048, source);
  if (pair.error) return {"<no key: " + pair.error->text + ">", ""};
  const std::span<const std::uint8_t> raw = pair.value.public_key->GetRawBytes().value;
  return {std::string(raw.begin(), raw.end()),
          encryption::PeerIDText(encryption::DerivePeerID(*pair.value.public_key).value)};
}

// The peer ID text of the key in a key file, derived again from the file's seed.
std::string PeerIDOfKeyFile(const std::string& content) {
  if (content.size() != 68) return "<key file of " + std::to_string(content.size()) + " bytes>";
  return KeyOfSeed(content.substr(4, 32)).peer_id;
}

// A whole key file: the record header, a seed, then the public key that this seed makes.
void ExpectKeyFile(const std::string& content) {
  ASSERT_EQ(content.size(), 68u);
  EXPECT_EQ(content.substr(0, 4), std::string("\x08\x01\x12\x40", 4));
  const SeedsKey key = KeyOfSeed(content.substr(4, 32));
  EXPECT_EQ(content.substr(36), key.public_key) << "bytes 36 to 67 are not the seed's public key";
  EXPECT_EQ(key.peer_id.size(), 52u) << key.peer_id;
}

// The peer ID text that a line shows after `prefix`, or "" if the line does not match.
std::string PeerIDAfter(const std::string& line, const std::string& prefix) {
  // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
  if (line.rfind(prefix, 0) != 0) return "";
  // The rest keeps its line feed: for a complete output line it is the 52 characters of the ID and
  // one more.
  return line.substr(prefix.size());
}

// A run that ended with status 2 on a failed kernel random read: `reason_head` starts what
// follows the fatal line's colon, and standard output stays empty.
void ExpectRandomReadFatal(const ChildResult& result, const std::string& reason_head) {
  EXPECT_TRUE(Exited(result, 2)) << Describe(result);
  EXPECT_TRUE(result.err.starts_with("fatal error: reading random data from the kernel failed: " +
                                     reason_head))
      << result.err;
  EXPECT_EQ(result.out, "");
}

// For a child's before_run: from now on `call` fails with `error` (only where `argument` holds),
// or the child ends with status 100 at once.
void Refuse(long call, int error, std::optional<testing_support::ArgumentIs> argument = {}) {
  if (!testing_support::FailSystemCall(call, error, argument)) _exit(100);
}

class CommandTest : public testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(CommandTest, DisplayOnlyPrintsOneLineAndTouchesNothing) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-display-only"},
                                               {"--display-only=true", "-output", "keys/k"},
                                               {"-output=x/y.key", "-display-only"}}) {
    const ChildResult result = RunIdentity(args, InDirectory(dir_.path()));
    EXPECT_TRUE(Exited(result, 0)) << Describe(result);
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(result.out.size(), 68u) << result.out;
    const std::string peer_id = PeerIDAfter(result.out, "Node Identity: ");
    EXPECT_EQ(peer_id.rfind("12D3KooW", 0), 0u) << result.out;
    EXPECT_EQ(result.out.back(), '\n');
    EXPECT_TRUE(ListDirectory(dir_.path()).empty());
  }
}

TEST_F(CommandTest, SaveWritesTheKeyFileAndReportsItsPeerID) {
  const ChildResult result = RunIdentity({"-output", "keys/node.key"}, InDirectory(dir_.path()));
  ASSERT_TRUE(Exited(result, 0)) << Describe(result);
  EXPECT_EQ(result.err, "");
  const std::string key = ReadFileBytes(dir_.Join("keys/node.key"));
  ExpectKeyFile(key);
  const std::string line5 = "Generated Node Identity: " + PeerIDOfKeyFile(key) + "\n";
  EXPECT_EQ(line5.size(), 78u);
  EXPECT_EQ(result.out, line5 + "Identity saved to: keys/node.key\n");
  EXPECT_EQ(PermissionBits(dir_.Join("keys/node.key")), 0600);
  EXPECT_EQ(PermissionBits(dir_.Join("keys")), 0700);
}

TEST_F(CommandTest, SecondRunOnOnePathReplacesTheKey) {
  const ChildResult first = RunIdentity({"--output=node.key"}, InDirectory(dir_.path()));
  const std::string first_key = ReadFileBytes(dir_.Join("node.key"));
  const ChildResult second =
      RunIdentity({"--output=node.key", "--display-only=false"}, InDirectory(dir_.path()));
  const std::string second_key = ReadFileBytes(dir_.Join("node.key"));
  ASSERT_TRUE(Exited(first, 0) && Exited(second, 0)) << Describe(first) << Describe(second);
  EXPECT_NE(first.out, second.out);
  EXPECT_NE(first_key, second_key);
  EXPECT_EQ(second.out, "Generated Node Identity: " + PeerIDOfKeyFile(second_key) +
                            "\nIdentity saved to: node.key\n");
}

TEST_F(CommandTest, OutputPathIsShownByteForByte) {
  // The last three are paths whose cleaned form differs: the line still shows them as given.
  for (const std::string path : {"   ", "new\nline.key", "\xff\xfe-not-utf8.key", "./k/./n.key",
                                 "k//n.key", "k/../k/n.key"}) {
    SCOPED_TRACE(path);
    const ChildResult result = RunIdentity({"-output", path}, InDirectory(dir_.path()));
    ASSERT_TRUE(Exited(result, 0)) << Describe(result);
    const std::size_t split = result.out.find('\n') + 1;
    EXPECT_EQ(result.out.substr(split), "Identity saved to: " + path + "\n");
    ExpectKeyFile(ReadFileBytes(dir_.Join(path)));
  }
}

TEST_F(CommandTest, FailuresGoToStandardErrorWithStatusOne) {
  testing_support::WriteFileBytes(dir_.Join("plain"), "x");
  ASSERT_EQ(mkdir(dir_.Join("adir").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{}, "Output path is required\n"},
      {{"-output="}, "Output path is required\n"},
      {{"-display-only=0", "--", "-output", "x"}, "Output path is required\n"},
      {{"-output", "adir"}, "Failed to save identity: open adir: is a directory\n"},
      {{"-output", "new/"}, "Failed to save identity: open new/: is a directory\n"},
      {{"-output", "plain/node.key"}, "Failed to save identity: mkdir plain: not a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const ChildResult result = RunIdentity(c.args, InDirectory(dir_.path()));
    EXPECT_TRUE(Exited(result, 1)) << Describe(result);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(ListDirectory(dir_.path()), (std::vector<std::string>{"adir", "new", "plain"}));
}

TEST_F(CommandTest, MisuseAndHelpEndInTheParserWithoutAnIdentity) {
  SKIP_WITHOUT_SECCOMP_FILTERS();
  // With getrandom refused, any attempt at an identity would end in a fatal error.
  ChildSetup setup = InDirectory(dir_.path());
  setup.before_run = [] { Refuse(SYS_getrandom, EPERM); };
  const ChildResult misuse = RunIdentity({"-output=k", "-Output", "x"}, setup);
  EXPECT_TRUE(Exited(misuse, 2)) << Describe(misuse);
  EXPECT_EQ(misuse.err, "flag provided but not defined: -Output\n" + kUsage);
  const ChildResult help = RunIdentity({"-output=k", "--help"}, setup);
  EXPECT_TRUE(Exited(help, 0)) << Describe(help);
  EXPECT_EQ(help.err, kUsage);
  EXPECT_EQ(misuse.out + help.out, "");
  EXPECT_TRUE(ListDirectory(dir_.path()).empty());
}

TEST_F(CommandTest, BrokenRandomSourceIsFatalBeforeAnyFileWork) {
  SKIP_WITHOUT_SECCOMP_FILTERS();
  ChildSetup setup = InDirectory(dir_.path());
  setup.before_run = [] { Refuse(SYS_getrandom, EIO); };
  ExpectRandomReadFatal(RunIdentity({"-output", "keys/node.key"}, setup), "input/output error\n");
  EXPECT_TRUE(ListDirectory(dir_.path()).empty());
}

// Points `fd` at a pipe whose reading end is already closed.
void ReaderGone(int fd) {
  int ends[2];
  if (pipe(ends) != 0) _exit(120);
  close(ends[0]);
  dup2(ends[1], fd);
  close(ends[1]);
}

TEST_F(CommandTest, ReaderGoneEndsTheProcessBySigpipe) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int stream;
    bool key_file;
  };
  const Case cases[] = {
      {"display branch", {"-display-only"}, 1, false},
      {"save branch", {"-output", "node.key"}, 1, true},
      {"failure line", {}, 2, false},
  };
  for (const Case& c : cases) {
    for (bool ignored_at_start : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (ignored_at_start ? ", SIGPIPE ignored" : ""));
      unlink(dir_.Join("node.key").c_str());
      ChildSetup setup = InDirectory(dir_.path());
      setup.before_run = [&] {
        if (ignored_at_start) signal(SIGPIPE, SIG_IGN);
        ReaderGone(c.stream);
      };
      const ChildResult result = RunIdentity(c.args, setup);
      EXPECT_TRUE(result.signaled && result.signal == SIGPIPE) << Describe(result);
      if (c.key_file) ExpectKeyFile(ReadFileBytes(dir_.Join("node.key")));
    }
  }
}

// Field `index` (from 1) of /proc/PID/stat, or "" while the process cannot be read.
std::string ProcessStatField(pid_t pid, int index) {
  std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return "";
  std::size_t at = name_end + 2;  // field 3 starts here
  for (int field = 3; field < index && at != std::string::npos; ++field) {
    at = stat.find(' ', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? "" : stat.substr(at, stat.find(' ', at) - at);
}

// For a helper forked right before the exec of the run `run`: waits until the run is the
// executable and sleeps in a call; false after 5 seconds without.
bool AwaitSleepingRun(pid_t run) {
  const std::string proc = "/proc/" + std::to_string(run);
  for (int tries = 0; tries < 5000; ++tries) {
    if (ReadFileBytes(proc + "/comm") == "identity\n" && ProcessStatField(run, 3) == "S") {
      return true;
    }
    usleep(1000);
  }
  return false;
}

// For a child's before_run: holds the FIFO at `path` open with its buffer full, so that the
// run's write of the key waits, and closes it once the run sleeps there: the write then meets no
// reader. The run ends by SIGALRM if it never gets so far.
void ReaderGoesWhileTheKeyWaits(const std::string& path) {
  const int held = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (held < 0 || fcntl(held, F_SETPIPE_SZ, 4096) < 0) _exit(120);
  const std::string block(4096, 'f');
  while (write(held, block.data(), block.size()) > 0) {
  }
  alarm(10);  // kept across the exec
  const pid_t run = getpid();
  if (fork() != 0) return;
  AwaitSleepingRun(run);
  close(held);
  _exit(0);
}

TEST_F(CommandTest, KeyFileWritesPastALimitOrToAGoneReaderFailWithTheirReason) {
  ASSERT_EQ(mkfifo(dir_.Join("fifo.key").c_str(), 0600), 0);
  const std::string fifo = dir_.Join("fifo.key");
  struct Case {
    const char* path;
    std::function<void()> before_run;
    std::string err;
  };
  const Case cases[] = {
      {"node.key",
       [] {
         const rlimit nothing{0, 0};
         setrlimit(RLIMIT_FSIZE, &nothing);
       },
       "Failed to save identity: write node.key: file too large\n"},
      {"fifo.key", [&] { ReaderGoesWhileTheKeyWaits(fifo); },
       "Failed to save identity: write fifo.key: broken pipe\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ChildSetup setup = InDirectory(dir_.path());
    setup.before_run = c.before_run;
    const ChildResult result = RunIdentity({"-output", c.path}, setup);
    EXPECT_TRUE(Exited(result, 1)) << Describe(result);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(ReadFileBytes(dir_.Join("node.key")), "");
}

TEST_F(CommandTest, EachLineIsOneWrite) {
  // The stream is a packet socket, so each write arrives as one packet.
  const std::string misuse_packets[] = {
      "flag provided but not defined: -nope\n", "Usage of identity:\n",
      "  -display-only\n    \tOnly display identity info, don't save\n",
      "  -output string\n    \tOutput path for identity key\n"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int stream;
    int status;
    std::vector<std::string> packets;  // "PEER" stands for the peer ID of the key file
  };
  const Case cases[] = {
      {"save",
       {"-output", "node.key"},
       1,
       0,
       {"Generated Node Identity: PEER\n", "Identity saved to: node.key\n"}},
      {"failure", {}, 2, 1, {"Output path is required\n"}},
      {"misuse", {"-nope"}, 2, 2, {std::begin(misuse_packets), std::end(misuse_packets)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing_support::PacketRun run = testing_support::RunWithPackets(
        c.stream, [&](const ChildSetup& setup) { return RunIdentity(c.args, setup); },
        InDirectory(dir_.path()));
    EXPECT_TRUE(Exited(run.child, c.status)) << Describe(run.child);
    std::vector<std::string> expected = c.packets;
    if (c.stream == 1) {
      expected[0].replace(expected[0].find("PEER"), 4,
                          PeerIDOfKeyFile(ReadFileBytes(dir_.Join("node.key"))));
    }
    EXPECT_EQ(run.packets, expected);
  }
}

TEST_F(CommandTest, StreamThatIsNotReadyIsWaitedOn) {
  // Standard output is a full non-blocking pipe that a slow reader drains into the capture.
  constexpr std::size_t kFill = 4096;
  ChildSetup setup = InDirectory(dir_.path());
  setup.before_run = [] {
    int ends[2];
    if (pipe(ends) != 0 || fcntl(ends[1], F_SETPIPE_SZ, kFill) < 0) _exit(120);
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    std::size_t filled = 0;
    while (write(ends[1], "f", 1) == 1) ++filled;
    if (filled != kFill) _exit(121);
    if (fork() == 0) {
      close(ends[1]);
      usleep(100'000);
      char buffer[512];
      for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
        if (write(1, buffer, static_cast<std::size_t>(n)) != n) _exit(1);
      }
      _exit(0);
    }
    dup2(ends[1], 1);
    close(ends[0]);
    close(ends[1]);
  };
  const ChildResult result = RunIdentity({"-display-only"}, setup);
  ASSERT_TRUE(Exited(result, 0)) << Describe(result);
  ASSERT_EQ(result.out.size(), kFill + 68) << result.out;
  EXPECT_EQ(result.out.substr(0, kFill), std::string(kFill, 'f'));
  EXPECT_EQ(PeerIDAfter(result.out.substr(kFill), "Node Identity: ").size(), 53u);
}

TEST_F(CommandTest, FullStandardOutputKeepsStatusZero) {
  ChildSetup setup = InDirectory(dir_.path());
  setup.before_run = [] {
    const int full = open("/dev/full", O_WRONLY);
    dup2(full, 1);
  };
  EXPECT_TRUE(Exited(RunIdentity({"-display-only"}, setup), 0));
  const ChildResult result = RunIdentity({"-output", "node.key"}, setup);
  EXPECT_TRUE(Exited(result, 0)) << Describe(result);
  ExpectKeyFile(ReadFileBytes(dir_.Join("node.key")));
}

TEST_F(CommandTest, ClosedStandardDescriptorsAreStandInsForDevNull) {
  struct Case {
    std::vector<int> closed;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{0, 1, 2}, {"-output", "node.key"}, 0},
      {{1}, {"-output", "node.key"}, 0},
      {{0}, {"-output", "node.key"}, 0},
      {{2}, {}, 1},
      {{2}, {"-nope"}, 2},
      {{1, 2}, {"-display-only"}, 0},
  };
  for (const Case& c : cases) {
    unlink(dir_.Join("node.key").c_str());
    ChildSetup setup = InDirectory(dir_.path());
    setup.before_run = [&] {
      for (int fd : c.closed) close(fd);
    };
    const ChildResult result = RunIdentity(c.args, setup);
    EXPECT_TRUE(Exited(result, c.status)) << Describe(result);
    for (int fd : c.closed) {
      EXPECT_EQ(fd == 1 ? result.out : fd == 2 ? result.err : "", "");
    }
    if (c.args.size() == 2) ExpectKeyFile(ReadFileBytes(dir_.Join("node.key")));
  }
}

TEST_F(CommandTest, StandardDescriptorThatCannotBeSetUpStopsTheStart) {
  SKIP_WITHOUT_SECCOMP_FILTERS();
  struct Case {
    const char* name;
    std::function<void()> before_run;
    std::string err;
  };
  const Case cases[] = {
      {"check fails",
       [] {
         Refuse(SYS_fcntl, EPERM, testing_support::ArgumentIs{0, 0});
       },
       "fatal error: standard descriptor 0: cannot check it: operation not permitted\n"},
      {"open fails",
       [] {
         close(1);
         // Only the stand-in's open (read and write, no other flag) is refused.
         Refuse(SYS_openat, EMFILE, testing_support::ArgumentIs{2, O_RDWR});
       },
       "fatal error: standard descriptor 1: cannot open /dev/null: too many open files\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildSetup setup = InDirectory(dir_.path());
    setup.before_run = c.before_run;
    const ChildResult result = RunIdentity({"-output", "node.key"}, setup);
    EXPECT_TRUE(Exited(result, 2)) << Describe(result);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(ListDirectory(dir_.path()).empty());
  }
}

TEST_F(CommandTest, CryptoLibraryReadsTheKernelOnlyThroughTheSecureSource) {
  SKIP_WITHOUT_SECCOMP_FILTERS();
  // Reads that may block fail: the seed (the first read, which may not block) still comes, and
  // the crypto library's own later read must end the way the secure source ends, not by abort.
  ChildSetup setup = InDirectory(dir_.path());
  setup.before_run = [] { Refuse(SYS_getrandom, EPERM, testing_support::ArgumentIs{2, 0}); };
  ExpectRandomReadFatal(RunIdentity({"-display-only"}, setup),
                        "operation not permitted\n\ntrace:\n");
}

TEST_F(CommandTest, ARunThatHoldsTheKeyCannotBeReadOrDumpedByItsUser) {
  // The run blocks opening a FIFO as its key file, with the key in memory. A process of the same
  // user then tries to read its memory, and sends it SIGQUIT with core dumps allowed.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  ASSERT_EQ(mkfifo(dir_.Join("node.key").c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.Join("node.key").c_str(), 0666), 0);
  ChildSetup setup = InDirectory(dir_.path());
  setup.before_run = [] {
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &unlimited);
    const pid_t run = getpid();
    if (fork() != 0) return;
    AwaitSleepingRun(run);
    const std::string mem = "/proc/" + std::to_string(run) + "/mem";
    const int memory = open(mem.c_str(), O_RDONLY);
    const std::string report = memory < 0 ? "mem: errno " + std::to_string(errno) : "mem: opened";
    kill(run, SIGQUIT);
    _exit(testing_support::WriteReport(report));
  };
  const ChildResult result = RunIdentityUnprivileged({"-output", "node.key"}, setup);
  EXPECT_TRUE(result.signaled && result.signal == SIGQUIT) << Describe(result);
  EXPECT_EQ(result.out, "mem: errno " + std::to_string(EACCES));
  EXPECT_EQ(ListDirectory(dir_.path()), std::vector<std::string>{"node.key"})
      << "a core dump was written";
}

TEST_F(CommandTest, TheRunIsNotDumpableOnceItReadsTheKernel) {
  SKIP_WITHOUT_SECCOMP_FILTERS();
  // The seed read (32 bytes) finds a pool that never gets ready, so the run waits in it. A
  // process of the same user meanwhile asks who owns /proc/PID/status: root, for a non-dumpable
  // process.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  ChildSetup setup = InDirectory(dir_.path());
  setup.before_run = [] {
    Refuse(SYS_getrandom, EAGAIN, testing_support::ArgumentIs{1, 32});
    const pid_t run = getpid();
    if (fork() != 0) return;
    const std::string proc_status = "/proc/" + std::to_string(run) + "/status";
    struct stat status {};
    const bool waiting = AwaitSleepingRun(run);
    for (int tries = 0; waiting && tries < 5000; ++tries) {
      if (stat(proc_status.c_str(), &status) != 0 || status.st_uid == 0) break;
      usleep(1000);
    }
    const std::string report = waiting ? "owner " + std::to_string(status.st_uid) : "not waiting";
    kill(run, SIGKILL);
    _exit(testing_support::WriteReport(report));
  };
  const ChildResult result = RunIdentityUnprivileged({"-display-only"}, setup);
  EXPECT_TRUE(result.signaled && result.signal == SIGKILL) << Describe(result);
  EXPECT_EQ(result.out, "owner 0");
}

TEST_F(CommandTest, RunningOutOfMemoryIsAFatalErrorNotAnAbort) {
#ifdef IDENTITY_SANITIZED
  GTEST_SKIP() << "the sanitizers' allocator ends the process itself when memory runs out";
#endif
  // A long path makes the parse allocate; address-space limits from tight to ample then hit the
  // allocations of the run one after another. Under the tightest limits the process dies before
  // the tool's first instruction: the kernel's exec fails (SIGSEGV), or the C library's own
  // start-up or, in a dynamic build, the loader does. Every run that starts ends with a status
  // and its line; the limits go up to 3.5 MiB above the first at which a run starts.
  const std::string path(120'000, 'p');
  int started = 0;
  int out_of_memory = 0;
  rlim_t last_kib = 64 * 1024;
  for (rlim_t kib = 512; kib <= last_kib; kib += 32) {
    SCOPED_TRACE(testing::Message() << kib << " KiB");
    ChildSetup setup = InDirectory(dir_.path());
    setup.before_run = [kib] {
      personality(ADDR_NO_RANDOMIZE);  // one layout, so that outcomes follow the limit alone
      const rlimit limit{kib * 1024, kib * 1024};
      setrlimit(RLIMIT_AS, &limit);
    };
    const ChildResult result = RunIdentity({"-display-only", "-output", path}, setup);
    const bool before_start =
        (result.signaled && result.signal == SIGSEGV && result.err == "") ||
        (Exited(result, 127) &&
         (result.err.starts_with("Fatal glibc error") ||
          result.err.starts_with("cannot allocate TLS") ||
          result.err.find(": error while loading shared libraries: ") != std::string::npos));
    if (before_start) continue;
    if (started++ == 0) last_kib = kib + 3584;
    if (Exited(result, 2)) {
      ++out_of_memory;
      // Where not even the exception for the failed allocation finds room (the shared C++
      // library's spare pool could not be made), the runtime ends without one.
      EXPECT_TRUE(result.err == "fatal error: out of memory\n" ||
                  result.err == "fatal error: terminate called without an exception\n")
          << result.err;
      EXPECT_EQ(result.out, "");
    } else {
      EXPECT_TRUE(Exited(result, 0)) << Describe(result);
      EXPECT_EQ(PeerIDAfter(result.out, "Node Identity: ").size(), 53u) << result.out;
    }
  }
  EXPECT_GT(out_of_memory, 0) << "no limit ran out of memory";
  EXPECT_GT(started, out_of_memory) << "no limit was ample";
}

TEST_F(CommandTest, RefusedCoreDumpProtectionStopsOnlyARunThatWouldMakeAKey) {
  // A sandbox that refuses prctl(PR_SET_DUMPABLE): help and misuse still end in the parser.
  // With getrandom refused too, a run must stop at the protection, before the generator.
  SKIP_WITHOUT_SECCOMP_FILTERS();
  ChildSetup setup = InDirectory(dir_.path());
  setup.before_run = [] {
    Refuse(SYS_prctl, EPERM, testing_support::ArgumentIs{0, PR_SET_DUMPABLE});
    Refuse(SYS_getrandom, EPERM);
  };
  const std::string refused =
      "fatal error: cannot keep the key out of core dumps: operation not permitted\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"-h"}, 0, kUsage},
      {{"-output=k", "--help"}, 0, kUsage},
      {{"-nope"}, 2, "flag provided but not defined: -nope\n" + kUsage},
      {{"-display-only"}, 2, refused},
      {{"-output", "keys/node.key"}, 2, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ChildResult result = RunIdentity(c.args, setup);
    EXPECT_TRUE(Exited(result, c.status)) << Describe(result);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_TRUE(ListDirectory(dir_.path()).empty());
}

TEST_F(CommandTest, WithoutGetrandomOnlyTheKernelsDeviceIsRead) {
  SKIP_WITHOUT_SECCOMP_FILTERS();
  SKIP_WITHOUT_PRIVATE_MOUNTS();
  TempDir stand_ins;
  testing_support::WriteFileBytes(stand_ins.Join("zeros"), std::string(4096, '\0'));
  ASSERT_EQ(mkfifo(stand_ins.Join("fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string over_urandom;
    bool works;
  } cases[] = {
      {"a regular file of zeros", stand_ins.Join("zeros"), false},
      {"a FIFO without a writer", stand_ins.Join("fifo"), false},
      {"the kernel's device", "/dev/urandom", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildSetup setup = InDirectory(dir_.path());
    setup.before_run = [&] {
      alarm(10);  // kept across exec: a run that waits on the FIFO ends by SIGALRM
      if (testing_support::MountOverInPrivateNamespace(c.over_urandom, "/dev/urandom")) _exit(120);
      Refuse(SYS_getrandom, ENOSYS);
    };
    const ChildResult result = RunIdentity({"-output", "keys/node.key"}, setup);
    if (c.works) {
      ASSERT_TRUE(Exited(result, 0)) << Describe(result);
      const std::string key = ReadFileBytes(dir_.Join("keys/node.key"));
      ExpectKeyFile(key);
      EXPECT_EQ(result.out, "Generated Node Identity: " + PeerIDOfKeyFile(key) +
                                "\nIdentity saved to: keys/node.key\n");
      EXPECT_EQ(result.err, "");
    } else {
      ExpectRandomReadFatal(result, "/dev/urandom is not the kernel's random device\n\ntrace:\n");
      EXPECT_TRUE(ListDirectory(dir_.path()).empty());
    }
  }
}

}  // namespace
