#ifndef TESTING_PRIVATE_MOUNTS_H_
#define TESTING_PRIVATE_MOUNTS_H_

#include <optional>
#include <string>

namespace testing_support {

/// For a forked child: gives it a mount namespace of its own (as root; otherwise inside a user
/// namespace of its own that maps only its user and group to themselves) and bind-mounts
/// `source` over the file `target` there, for the child and the programs it runs. Returns why it
/// could not, or nothing.
std::optional<std::string> MountOverInPrivateNamespace(const std::string& source,
                                                       const std::string& target);

/// Why a child here cannot mount over /dev/urandom in a namespace of its own (asked once, in a
/// child), or nothing when it can.
const std::optional<std::string>& PrivateMountRefusal();

}  // namespace testing_support

/// Ends the test as skipped, with the reason, where no child here may mount in a namespace of
/// its own.
#define SKIP_WITHOUT_PRIVATE_MOUNTS()                                       \
  if (const auto& mount_refusal = ::testing_support::PrivateMountRefusal()) \
  GTEST_SKIP() << "cannot mount over /dev/urandom in a namespace of its own: " << *mount_refusal

#endif  // TESTING_PRIVATE_MOUNTS_H_
