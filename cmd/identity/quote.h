#ifndef CMD_IDENTITY_QUOTE_H_
#define CMD_IDENTITY_QUOTE_H_

#include <string>
#include <string_view>

namespace identity_cmd {

/// `bytes` between double quotes, with backslash escapes: \" and \\; \a \b \t \n \v \f \r;
/// \xHH (lower-case hex) for other bytes below 0x20, for 0x7F and for each byte that starts no
/// valid UTF-8 sequence (strict: no overlong forms, surrogates or code points above U+10FFFF);
/// \uHHHH or \UHHHHHHHH for a valid code point that is not printable (see IsPrintable); every
/// other character copied unchanged.
std::string QuoteText(std::string_view bytes);

}  // namespace identity_cmd

#endif  // CMD_IDENTITY_QUOTE_H_
