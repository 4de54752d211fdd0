#ifndef CMD_IDENTITY_UNICODE_PRINTABLE_H_
#define CMD_IDENTITY_UNICODE_PRINTABLE_H_

namespace identity_cmd {

/// The version of the Unicode character database that IsPrintable follows ("MAJOR.MINOR.UPDATE");
/// written by gen_unicode_printable.py with the table.
extern const char kUnicodeVersion[];

/// True when `code_point` is a letter, mark, number, punctuation or symbol (categories L, M, N,
/// P, S of the Unicode character database of kUnicodeVersion) or the ASCII space. Unassigned,
/// private-use, surrogate, format, control and other space code points are not. Independent of
/// the locale.
bool IsPrintable(char32_t code_point);

}  // namespace identity_cmd

#endif  // CMD_IDENTITY_UNICODE_PRINTABLE_H_
