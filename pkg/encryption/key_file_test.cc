/*
 * Checks how an identity's key record reaches the file system and what text comes back when a step
 * fails. The fixture makes a new identity for each test and encodes its record separately, as the
 * bytes every saved file is compared with. Most saves run in a child process, so that a changed
 * umask, user or working directory stays out of the test process, and the parent then inspects
 * what the child left on disk. The pipe test calls WriteKeyFile directly under a storm of signals,
 * and the last test checks error wording without any I/O.
 */
#include "pkg/encryption/key_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pkg/encryption/key_records.h"
#include "testing/child_process.h"
#include "testing/fake_keys.h"
#include "testing/temp_dir.h"

namespace encryption {
namespace {

using testing_support::ChildSetup;
using testing_support::Describe;
using testing_support::Exited;
using testing_support::FakePrivateKey;
using testing_support::InDirectory;
using testing_support::kNobody;
using testing_support::PermissionBits;
using testing_support::ReadFileBytes;
using testing_support::ReportError;
using testing_support::RunFunction;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Uses lstat, so a symbolic link is described itself and not its target. A failure is recorded but
// not fatal, and the caller then gets an all-zero status.
struct stat LinkStatus(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

// A dangling link counts as existing, since lstat does not follow it. Every lstat failure reads as
// absent, so the parent directories must be searchable for a false to mean anything.
bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

class KeyFileTest : public ::testing::Test {
 protected:
  KeyFileTest() {
    Result<IdentityInfo> made = GenerateIdentity();
    EXPECT_FALSE(made.error);
    identity_ = std::move(made.value);
    Result<SecretBytes> encoded = EncodePrivateKeyRecord(*identity_.PrivateKey);
    EXPECT_FALSE(encoded.error);
    record_ = std::move(encoded.value);
  }

  // Saves the identity in a child with umask `mask`; gives "ok" or the error's text.
  std::string Save(const std::string& path, ChildSetup setup = {}, mode_t mask = 022) {
    // The umask belongs to the whole process, so it is set inside the child. The outcome returns
    // as the child's output, and the exit status is checked apart from it so that a crash cannot
    // pass for an error text.
    const auto result = RunFunction(
        [&] {
          umask(mask);
          return ReportError(SaveIdentity(identity_, path));
        },
        setup);
    EXPECT_TRUE(Exited(result, 0)) << Describe(result);
    return result.out;
  }

  // A child that permission checks apply to: nobody when the tests run as root, who passes
  // every check, else the tester. The scratch directory gets `mode`, searchable by all.
  ChildSetup Unprivileged(mode_t mode = 0755) {
    // Callers build this setup as an argument of Save, so the directory already has its mode when
    // the child starts.
    EXPECT_EQ(chmod(dir_.path().c_str(), mode), 0);
    ChildSetup setup;
    if (testing_support::IsRoot()) setup.as_user = kNobody;
    return setup;
  }

  // True when the file at `path` holds exactly the first `length` bytes of the record.
  bool HoldsRecord(const std::string& path, std::size_t length = 68) {
    const std::string content = ReadFileBytes(path);
    // Both sizes are compared before memcmp runs, so a short or empty file gives false without
    // being read past its end.
    return record_.size() == 68 && content.size() == length &&
           std::memcmp(content.data(), record_.data(), length) == 0;
  }

  TempDir dir_;
  IdentityInfo identity_;
  SecretBytes record_;
};

TEST_F(KeyFileTest, CreatesDirectoriesAndReplacesFilesInPlaceUnderEachMask) {
  // All three masks leave the owner bits alone: 0700 & ~022, 0700 & ~077 and 0700 & ~0 are each
  // 0700.
  for (const mode_t mask : {022, 077, 0}) {
    SCOPED_TRACE(mask);
    TempDir dir;
    const std::string kept = dir.Join("kept");
    ASSERT_EQ(mkdir(kept.c_str(), 0755), 0);
    // mkdir's mode is cut by the tester's own umask; chmod sets exactly 0755, which is compared
    // later.
    ASSERT_EQ(chmod(kept.c_str(), 0755), 0);
    // 100 bytes are more than the 68 of a record, so a save that did not shorten the file would
    // leave 32 stale bytes and fail the size check.
    WriteFileBytes(kept + "/old.key", std::string(100, 'x'), 0644);
    // A second name for the same inode tells rewriting from replacing: had the save renamed a new
    // file into place, old.link would still hold the x's.
    ASSERT_EQ(link((kept + "/old.key").c_str(), (kept + "/old.link").c_str()), 0);
    const ino_t old_inode = LinkStatus(kept + "/old.key").st_ino;

    EXPECT_EQ(Save(kept + "/one/two/three/node.key", {}, mask), "ok");
    for (const char* level : {"/one", "/one/two", "/one/two/three"}) {
      EXPECT_EQ(PermissionBits(kept + level), static_cast<int>(0700 & ~mask)) << level;
    }
    EXPECT_EQ(PermissionBits(kept), 0755);
    EXPECT_TRUE(HoldsRecord(kept + "/one/two/three/node.key"));
    EXPECT_EQ(PermissionBits(kept + "/one/two/three/node.key"), 0600);

    EXPECT_EQ(Save(kept + "/old.key", {}, mask), "ok");
    EXPECT_EQ(LinkStatus(kept + "/old.key").st_ino, old_inode);
    EXPECT_TRUE(HoldsRecord(kept + "/old.link"));
    EXPECT_EQ(PermissionBits(kept + "/old.key"), 0600);
  }
}

TEST_F(KeyFileTest, NewFileInTheCurrentDirectoryEndsWith0600WhateverTheMask) {
  // This mask takes away the owner's write bit: 0600 & ~0277 is 0400. Creating the file with mode
  // 0600 is therefore not enough, and the expected 0600 needs an explicit mode change after the
  // open.
  EXPECT_EQ(Save("node.key", InDirectory(dir_.path()), 0277), "ok");
  EXPECT_TRUE(HoldsRecord(dir_.Join("node.key")));
  EXPECT_EQ(PermissionBits(dir_.Join("node.key")), 0600);
}

TEST_F(KeyFileTest, FollowsSymbolicLinksInTheDirectoryAndAtTheKeyPath) {
  ASSERT_EQ(mkdir(dir_.Join("real").c_str(), 0755), 0);
  ASSERT_EQ(symlink("real", dir_.Join("dirlink").c_str()), 0);
  EXPECT_EQ(Save(dir_.Join("dirlink/node.key")), "ok");
  EXPECT_TRUE(HoldsRecord(dir_.Join("real/node.key")));
  EXPECT_TRUE(S_ISLNK(LinkStatus(dir_.Join("dirlink")).st_mode));

  WriteFileBytes(dir_.Join("target"), std::string(100, 'x'), 0644);
  ASSERT_EQ(symlink("target", dir_.Join("keylink").c_str()), 0);
  EXPECT_EQ(Save(dir_.Join("keylink")), "ok");
  EXPECT_TRUE(HoldsRecord(dir_.Join("target")));
  // The mode change follows the link too: the target goes from 0644 to 0600 while the link stays a
  // link.
  EXPECT_EQ(PermissionBits(dir_.Join("target")), 0600);
  EXPECT_TRUE(S_ISLNK(LinkStatus(dir_.Join("keylink")).st_mode));
}

TEST_F(KeyFileTest, ReportsTheFailingStepWithItsPathAndReason) {
  WriteFileBytes(dir_.Join("f"), "x");
  ASSERT_EQ(mkdir(dir_.Join("dir").c_str(), 0755), 0);
  ASSERT_EQ(symlink("nowhere", dir_.Join("dangling").c_str()), 0);
  // Directories are made from the cleaned directory part, but the open uses the path as given. For
  // "keys/sub/../node.key" the cleaned part is "keys", which gets created; the open then walks
  // through "keys/sub", which does not exist. For "missing/../node.key" the cleaned part is ".",
  // so nothing is created. The strings with a zero byte need explicit lengths (9 and 32), as a
  // plain literal would end at that byte.
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {"f/node.key", "mkdir f: not a directory"},
      {"./f//b/node.key", "mkdir f: not a directory"},
      {"dangling/node.key", "mkdir dangling: file exists"},
      {"newkeys/", "open newkeys/: is a directory"},
      {"dir", "open dir: is a directory"},
      {"keys/sub/../node.key", "open keys/sub/../node.key: no such file or directory"},
      {"missing/../node.key", "open missing/../node.key: no such file or directory"},
      {"f/../node.key", "open f/../node.key: not a directory"},
      {"", "open : no such file or directory"},
      {std::string("zero\0byte", 9), std::string("open zero\0byte: invalid argument", 32)},
  };
  for (const auto& c : cases) EXPECT_EQ(Save(c.path, InDirectory(dir_.path())), c.text) << c.path;

  // Directories made before the failing open are not removed again.
  EXPECT_EQ(PermissionBits(dir_.Join("newkeys")), 0700);
  EXPECT_EQ(PermissionBits(dir_.Join("keys")), 0700);
  EXPECT_FALSE(Exists(dir_.Join("missing")));
  EXPECT_FALSE(Exists(dir_.Join("node.key")));
  // A file named "zero" would mean that the path had been cut at its zero byte.
  EXPECT_FALSE(Exists(dir_.Join("zero")));
  EXPECT_EQ(ReadFileBytes(dir_.Join("f")), "x");
  EXPECT_TRUE(S_ISLNK(LinkStatus(dir_.Join("dangling")).st_mode));
}

TEST_F(KeyFileTest, WritesDevicesWithoutChangingTheirMode) {
  // Unprivileged, so that a wrong mode change fails instead of altering the system's devices.
  const int null_mode = PermissionBits("/dev/null");
  const int full_mode = PermissionBits("/dev/full");
  EXPECT_EQ(Save("/dev/null", Unprivileged()), "ok");
  // /dev/full can be opened but refuses every write with ENOSPC, which makes the write step fail
  // without filling a disk.
  EXPECT_EQ(Save("/dev/full", Unprivileged()), "write /dev/full: no space left on device");
  EXPECT_EQ(PermissionBits("/dev/null"), null_mode);
  EXPECT_EQ(PermissionBits("/dev/full"), full_mode);
}

TEST_F(KeyFileTest, DeniedPermissionsShowAsPermissionDenied) {
  // A directory that nobody may write into.
  EXPECT_EQ(Save(dir_.Join("keys/node.key"), Unprivileged(0555)),
            "mkdir " + dir_.Join("keys") + ": permission denied");
  // Mode 0555 still allows searching, so the refusal comes from creating the entry and not from
  // reaching it.
  EXPECT_EQ(Save(dir_.Join("node.key"), Unprivileged(0555)),
            "open " + dir_.Join("node.key") + ": permission denied");
  EXPECT_FALSE(Exists(dir_.Join("keys")));
  EXPECT_FALSE(Exists(dir_.Join("node.key")));
}

TEST_F(KeyFileTest, FailedModeStepLeavesAnotherUsersFileAsItWas) {
  if (!testing_support::IsRoot()) GTEST_SKIP() << "needs root: makes a file of another owner";
  const std::string path = dir_.Join("shared.key");
  // Mode 0666 lets the other user open the file for writing, so the first step to fail is chmod,
  // which only the owner or root may do. The intact content then shows that the file is not
  // truncated before its mode is set.
  WriteFileBytes(path, "someone else's content\n", 0666);
  EXPECT_EQ(Save(path, Unprivileged()), "chmod " + path + ": operation not permitted");
  EXPECT_EQ(ReadFileBytes(path), "someone else's content\n");
  EXPECT_EQ(PermissionBits(path), 0666);
}

TEST_F(KeyFileTest, EncodingFailureComesBackUnchangedBeforeTheDiskIsTouched) {
  IdentityInfo broken;
  broken.PrivateKey = std::make_unique<FakePrivateKey>(
      KeyType::Ed25519, std::vector<std::uint8_t>{}, "raw bytes unavailable");
  const std::optional<Error> error = SaveIdentity(broken, dir_.Join("keys/node.key"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "raw bytes unavailable");
  // The missing directory proves the order: the record is encoded before any directory is made.
  EXPECT_FALSE(Exists(dir_.Join("keys")));
}

// Atomic because the signal handler changes it while ordinary code is running. The count grows in
// the child; the parent's copy is not touched.
std::atomic<int> alarms_seen{0};

void CountAlarm(int) { alarms_seen.fetch_add(1); }

TEST_F(KeyFileTest, InterruptedOpenAndWritesStillDeliverEveryByteToAPipe) {
  const std::string fifo = dir_.Join("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0640), 0);
  ASSERT_EQ(chmod(fifo.c_str(), 0640), 0);
  // 1 MiB is far more than a pipe holds by default on Linux (64 KiB), so the writer has to block
  // again and again.
  std::vector<std::uint8_t> bytes(1 << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0, but byte 256 is 1792 + 1,
    // which is 1 modulo 256. A lost or repeated block therefore shows up in the comparison.
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  }

  const auto result = RunFunction([&] {
    // Only this thread may take the alarms: the helpers are started with them blocked.
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    // Threads inherit the mask of their creator, so the block must come before both helpers start
    // and be lifted only after that.
    pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr);
    // A step that gives up early leaves the reader waiting for ever; fail instead of hanging.
    std::thread([] {
      sleep(20);
      _exit(5);
    }).detach();
    std::vector<std::uint8_t> received;
    std::thread reader([&] {
      const timespec pause{0, 20'000'000};
      nanosleep(&pause, nullptr);  // the open waits for a reader meanwhile
      const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return;
      std::uint8_t chunk[4096];
      ssize_t n;
      while ((n = read(fd, chunk, sizeof chunk)) > 0) {
        received.insert(received.end(), chunk, chunk + n);
        // Keeps the reader slower than the writer. At no more than 4096 bytes a read there are at
        // least 256 pauses, 12.8 ms in total, against an alarm every 200 microseconds.
        const timespec slow{0, 50'000};
        nanosleep(&slow, nullptr);
      }
      close(fd);
    });
    pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);

    struct sigaction action {};
    action.sa_handler = CountAlarm;  // no SA_RESTART: calls come back with EINTR or short
    sigemptyset(&action.sa_mask);
    // The handler must be in place before the timer starts, because an unhandled SIGALRM ends the
    // process.
    sigaction(SIGALRM, &action, nullptr);
    const itimerval every{{0, 200}, {0, 200}};
    setitimer(ITIMER_REAL, &every, nullptr);
    const std::optional<FileSystemError> error = WriteKeyFile(fifo, bytes, 0600);
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    // The reader stops at end of file, which comes once the writing end is closed. Only after the
    // join may this thread look at the received bytes.
    reader.join();

    if (error) {
      testing_support::WriteReport(error->Text());
      return 1;
    }
    // Without a single alarm the run would prove nothing about interruption, so that counts as a
    // failure with its own status.
    if (alarms_seen.load() == 0) return 2;
    return received == bytes ? 0 : 3;
  });
  EXPECT_TRUE(Exited(result, 0)) << Describe(result);
  // The 0600 given to WriteKeyFile must not be applied to a pipe.
  EXPECT_EQ(PermissionBits(fifo), 0640);
}

TEST(FileSystemErrorTest, TextIsOperationPathAndReason) {
  // Covers named errors, the special kNoProgress value, which reads as an unexpected EOF, and a
  // number without a text of its own, which falls back to "errno 41". Paths appear as they are,
  // without quoting or escaping, even when empty.
  const struct {
    FileSystemError error;
    std::string text;
  } cases[] = {
      {{"open", "", ENOENT}, "open : no such file or directory"},
      {{"mkdir", "/root/keys", EACCES}, "mkdir /root/keys: permission denied"},
      {{"chmod", "node.key", EPERM}, "chmod node.key: operation not permitted"},
      {{"truncate", "node.key", EIO}, "truncate node.key: input/output error"},
      {{"write", "/mnt/full/node.key", ENOSPC},
       "write /mnt/full/node.key: no space left on device"},
      {{"write", "a b", platform::kNoProgress}, "write a b: unexpected EOF"},
      {{"close", "node.key", EINTR}, "close node.key: interrupted system call"},
      {{"open", "\"x\"", 41}, "open \"x\": errno 41"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.Text(), c.text);
    EXPECT_EQ(c.error.ToError().text, c.text);
  }
}

}  // namespace
}  // namespace encryption
