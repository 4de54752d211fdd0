// The secure source on a kernel without getrandom(2): it reads /dev/urandom only when that is
// the kernel's own device, and never waits on whatever stands in its place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string>

#include "pkg/encryption/secure_random_source.h"
#include "testing/child_process.h"
#include "testing/private_mounts.h"
#include "testing/seccomp.h"
#include "testing/temp_dir.h"

namespace encryption {
namespace {

using testing_support::ChildResult;
using testing_support::Describe;
using testing_support::RunFunction;

constexpr char kNotTheDevice[] =
    "fatal error: reading random data from the kernel failed: /dev/urandom is not the kernel's "
    "random device\n\ntrace:\n";

// Reads a seed through the process's own source, getrandom gone; "fresh" when its end is not
// all zero bytes (sixteen zero bytes from the kernel are beyond belief).
int ReadSeedWithoutGetrandom() {
  std::array<std::uint8_t, 32> seed{};
  if (SecureRandomSource().ReadRandom(seed).value != seed.size()) return 101;
  const bool zero_end = std::all_of(seed.end() - 16, seed.end(), [](auto b) { return b == 0; });
  return testing_support::WriteReport(zero_end ? "zero" : "fresh");
}

TEST(UrandomTest, OnlyTheKernelsDeviceAtTheDevicePathIsRead) {
  SKIP_WITHOUT_SECCOMP_FILTERS();
  SKIP_WITHOUT_PRIVATE_MOUNTS();
  testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.Join("zeros"), std::string(4096, '\0'));
  ASSERT_EQ(mkfifo(dir.Join("fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string source;
    std::string out;
    std::string err_head;
  } cases[] = {
      {"the kernel's device", "/dev/urandom", "fresh", ""},
      {"a regular file of zeros", dir.Join("zeros"), "", kNotTheDevice},
      {"a FIFO without a writer", dir.Join("fifo"), "", kNotTheDevice},
      {"another character device", "/dev/zero", "", kNotTheDevice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult result = RunFunction([&] {
      alarm(10);  // a FIFO that holds the open up ends the child by SIGALRM
      if (testing_support::MountOverInPrivateNamespace(c.source, "/dev/urandom")) return 100;
      if (!testing_support::FailSystemCall(SYS_getrandom, ENOSYS)) return 100;
      return ReadSeedWithoutGetrandom();
    });
    EXPECT_TRUE(testing_support::Exited(result, c.err_head.empty() ? 0 : 2)) << Describe(result);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err.substr(0, c.err_head.size()), c.err_head);
    if (c.err_head.empty()) {
      EXPECT_EQ(result.err, "");
    }
  }
}

}  // namespace
}  // namespace encryption
