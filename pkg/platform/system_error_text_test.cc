/*
 * Pins the error texts from three sides: exact strings for chosen numbers, the digit form for
 * numbers without a text, and the general shape of all remaining entries.
 */
#include "pkg/platform/system_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>

namespace platform {
namespace {

TEST(SystemErrorTextTest, GivesTheLinuxReasonTexts) {
  const struct {
    int number;
    const char* text;
  } cases[] = {
      {EPERM, "operation not permitted"},
      {ENOENT, "no such file or directory"},
      {EINTR, "interrupted system call"},
      {EIO, "input/output error"},
      {ENXIO, "no such device or address"},
      {ENOMEM, "cannot allocate memory"},
      {EACCES, "permission denied"},
      {EEXIST, "file exists"},
      {ENOTDIR, "not a directory"},
      {EISDIR, "is a directory"},
      {EINVAL, "invalid argument"},
      {ENFILE, "too many open files in system"},
      {EMFILE, "too many open files"},
      {ETXTBSY, "text file busy"},
      {EFBIG, "file too large"},
      {ENOSPC, "no space left on device"},
      {EROFS, "read-only file system"},
      {EMLINK, "too many links"},
      {EPIPE, "broken pipe"},
      {ENAMETOOLONG, "file name too long"},
      {ELOOP, "too many levels of symbolic links"},
      {EDQUOT, "disk quota exceeded"},
      // Neighbours of the empty entries and the last entry pin the numbering down.
      {ENOMSG, "no message of desired type"},
      {EBADSLT, "invalid slot"},
      {EBFONT, "bad font file format"},
      {EDOTDOT, "RFS specific error"},
      {ERFKILL, "operation not possible due to RF-kill"},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemErrorText(c.number), c.text) << c.number;
}

// 0, 41 and 58 are the empty entries, 133 is the first index past the table, -2 lies just below
// kNoProgress, and INT_MIN gives the longest output and the negation that would overflow an int.
// -1 is left out because it has its own text.
TEST(SystemErrorTextTest, NumbersWithoutATextGiveTheirDigits) {
  for (const int number : {0, 41, 58, 133, 4096, -2, INT_MIN, INT_MAX}) {
    EXPECT_EQ(SystemErrorText(number), "errno " + std::to_string(number));
  }
}

TEST(SystemErrorTextTest, EveryOtherEntryIsAShortTextWithoutFinalStop) {
  // 132 is the table's last index, so this bound must move when an entry is added.
  for (int number = 1; number <= 132; ++number) {
    if (number == 41 || number == 58) continue;
    const std::string text = SystemErrorText(number);
    EXPECT_FALSE(text.empty()) << number;
    // rfind with position 0 matches only at the start: it gives 0 for a text beginning with "errno
    // " and npos otherwise.
    EXPECT_NE(text.rfind("errno ", 0), 0u) << number;
    EXPECT_NE(text.back(), '.') << number;
  }
}

}  // namespace
}  // namespace platform
