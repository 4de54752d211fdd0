/*
 * Checks the failing side of the file-system calls, where a wrong value could be taken for a real
 * result. Calls that give an int must pair -1 with the errno, byte counts must be 0, and a status
 * must be zeroed. Each table row makes its call while the table is built, and the loop afterwards
 * only compares.
 */
#include "pkg/platform/file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "testing/temp_dir.h"

namespace platform {
namespace {

// A failed call never hands back a number that passes for a descriptor (0 is standard input)
// or for bytes that moved.
TEST(FileSystemTest, FailedCallsGiveNoDescriptorAndNoBytes) {
  testing_support::TempDir dir;
  const std::string missing = dir.Join("missing/file");
  // The length is given because a constructor from the bare literal would stop at the zero byte: 4
  // + 1 + 3 = 8 characters.
  const std::string zero_byte("node\0key", 8);
  const struct {
    const char* name;
    Outcome<int> outcome;
    int error;
  } descriptors[] = {
      {"open for writing, missing directory", OpenForWriting(missing, 0600), ENOENT},
      {"open for writing, a directory", OpenForWriting(dir.path(), 0600), EISDIR},
      {"open for writing, zero byte", OpenForWriting(dir.Join(zero_byte), 0600), EINVAL},
      {"open for reading, missing", OpenForReading(missing), ENOENT},
      {"open for reading, zero byte", OpenForReading(zero_byte), EINVAL},
      {"open a device, missing", OpenDeviceForReading(missing), ENOENT},
      {"open for reading and writing, missing", OpenForReadingAndWriting(missing), ENOENT},
      {"descriptor flags, not open", DescriptorFlags(1000), EBADF},
      {"status flags, not open", FileStatusFlags(1000), EBADF},
  };
  // Zero would be wrong here although it is FailedValue for unsigned types, because as a
  // descriptor it names standard input.
  for (const auto& c : descriptors) {
    EXPECT_EQ(c.outcome.value, -1) << c.name;
    EXPECT_EQ(c.outcome.error, c.error) << c.name;
  }
  std::uint8_t byte = 0;
  // The test counts on 1000 not being an open descriptor, which gives EBADF before a byte moves.
  const Outcome<std::size_t> read = Read(1000, {&byte, 1});
  const Outcome<std::size_t> written = Write(1000, {&byte, 1});
  EXPECT_EQ(read.value, 0u);
  EXPECT_EQ(read.error, EBADF);
  EXPECT_EQ(written.value, 0u);
  EXPECT_EQ(written.error, EBADF);
  const Outcome<struct stat> status = StatPath(missing);
  EXPECT_EQ(status.error, ENOENT);
  EXPECT_EQ(status.value.st_mode, 0u);
}

}  // namespace
}  // namespace platform
