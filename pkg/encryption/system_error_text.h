#ifndef PKG_ENCRYPTION_SYSTEM_ERROR_TEXT_H_
#define PKG_ENCRYPTION_SYSTEM_ERROR_TEXT_H_

#include <string>

namespace encryption {

/// The lower-case reason text of a Linux error number, such as "permission denied" for 13;
/// "errno N" for numbers without a text of their own.
std::string SystemErrorText(int number);

}  // namespace encryption

#endif  // PKG_ENCRYPTION_SYSTEM_ERROR_TEXT_H_
