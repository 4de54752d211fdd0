#ifndef PKG_ENCRYPTION_INTERRUPTED_H_
#define PKG_ENCRYPTION_INTERRUPTED_H_

#include <cerrno>

namespace encryption {

/// Makes the system call in `call` again for as long as a signal interrupts it (a negative
/// result with errno EINTR); returns its last result, errno intact.
template <typename Call>
auto RepeatInterrupted(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

}  // namespace encryption

#endif  // PKG_ENCRYPTION_INTERRUPTED_H_
