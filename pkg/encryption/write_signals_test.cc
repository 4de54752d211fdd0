/*
 * Checks that a key-file write which the system breaks off comes back as an error while the
 * process lives on. Each scenario runs in a child, because ignored signals and a lowered size
 * limit would otherwise stay with the test program. The child sets up the signals first, provokes
 * the failure and reports the error text, and the parent then compares it with the exit status.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "pkg/encryption/identity.h"
#include "pkg/encryption/key_file.h"
#include "pkg/encryption/key_records.h"
#include "pkg/platform/signals.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace encryption {
namespace {

using testing_support::Describe;
using testing_support::Exited;
using testing_support::ReadFileBytes;
using testing_support::ReportError;
using testing_support::RunFunction;
using testing_support::TempDir;

// True once thread `tid` of this process sits in a write call.
bool InWrite(pid_t tid) {
  // The kernel starts this file with the number of the system call the thread is blocked in. The
  // space after the number matters: with SYS_write at 1, "1 " does not match a line that begins
  // with "10 ".
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  return ReadFileBytes(path).rfind(std::to_string(SYS_write) + " ", 0) == 0;
}

TEST(WriteSignalsTest, KeyFileWriteToAPipeWithoutReaderFailsAndTheProcessLivesOn) {
  TempDir dir;
  const std::string fifo = dir.Join("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto result = RunFunction([&] {
    platform::SetUpWriteSignals();
    // Fill the pipe so that the key-file write must wait, then let the reader go meanwhile.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A non-blocking open for writing fails on a FIFO without a reader, so the reader has to be
    // opened first.
    const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0 || filler < 0) return 4;
    const char block[4096] = {};
    while (write(filler, block, sizeof block) > 0) {
    }
    // A block of 4096 bytes goes in whole or not at all, so single bytes take up whatever room is
    // left.
    while (write(filler, block, 1) > 0) {
    }
    close(filler);
    // Taken here, since gettid inside the lambda would name the closing thread.
    const pid_t writer = gettid();
    std::thread closer([&] {
      // Waits at most 10000 pauses of 1 ms, about 10 seconds, then closes the reader in any case
      // so that the join below returns.
      for (int tries = 0; tries < 10000 && !InWrite(writer); ++tries) {
        const timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
      }
      close(reader);
    });
    const std::uint8_t bytes[68] = {0x08, 0x01, 0x12, 0x40};
    const std::optional<FileSystemError> error = WriteKeyFile(fifo, bytes, 0600);
    closer.join();
    return ReportError(error ? std::optional<Error>(error->ToError()) : std::nullopt);
  });
  EXPECT_TRUE(Exited(result, 0)) << Describe(result);
  EXPECT_EQ(result.out, "write " + fifo + ": broken pipe");
}

TEST(WriteSignalsTest, FileSizeLimitShowsAsFileTooLargeAndKeepsWhatWasWritten) {
  TempDir dir;
  const std::string path = dir.Join("node.key");
  Result<IdentityInfo> identity = GenerateIdentity();
  ASSERT_FALSE(identity.error);
  const auto result = RunFunction([&] {
    platform::SetUpWriteSignals();
    // A write that crosses byte 40 is cut short there, and the next one, starting at the limit,
    // gets EFBIG. That needs a record longer than 40 bytes.
    const rlimit limit{40, 40};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
    return ReportError(SaveIdentity(identity.value, path));
  });
  EXPECT_TRUE(Exited(result, 0)) << Describe(result);
  EXPECT_EQ(result.out, "write " + path + ": file too large");
  // The identity was made before the child ran, so the same key can be encoded here for
  // comparison.
  Result<SecretBytes> record = EncodePrivateKeyRecord(*identity.value.PrivateKey);
  ASSERT_FALSE(record.error);
  const std::string content = ReadFileBytes(path);
  // Stops the test on a shorter file, which memcmp would read past.
  ASSERT_EQ(content.size(), 40u);
  EXPECT_EQ(std::memcmp(content.data(), record.value.data(), 40), 0);
}

}  // namespace
}  // namespace encryption
