/*
 * Start-up checks that either leave the process in the wanted state or end it with a fatal line.
 * Both read the errno that the system-call wrappers return and put its text into the message.
 */
#include "pkg/platform/startup.h"

#include <cerrno>
#include <string_view>

#include "pkg/platform/fatal.h"
#include "pkg/platform/file_system.h"
#include "pkg/platform/process.h"
#include "pkg/platform/system_error_text.h"

namespace platform {

namespace {

[[noreturn]] void DieOfStandardDescriptor(int fd, std::string_view what, int error) {
  const char digit[1] = {static_cast<char>('0' + fd)};
  ErrnoTextBuffer spare;
  if (error == 0) DieFatally({"standard descriptor ", {digit, 1}, ": ", what});
  // These six parts are as many as DieFatally takes.
  DieFatally(
      {"standard descriptor ", {digit, 1}, ": ", what, ": ", SystemErrorTextView(error, spare)});
}

}  // namespace

void SetUpStandardDescriptors() {
  // Goes upwards because open gives the lowest free number. If just 1 is closed, 0 is already
  // known to be open and /dev/null lands on 1.
  for (int fd = kStandardInput; fd <= kStandardError; ++fd) {
    const Outcome<int> check = DescriptorFlags(fd);
    if (check.error == 0) continue;
    // EBADF alone means closed; after another error the state of the descriptor is unknown, so
    // nothing is opened over it.
    if (check.error != EBADF) DieOfStandardDescriptor(fd, "cannot check it", check.error);
    const Outcome<int> opened = OpenForReadingAndWriting("/dev/null");
    if (opened.error != 0) DieOfStandardDescriptor(fd, "cannot open /dev/null", opened.error);
    if (opened.value != fd) DieOfStandardDescriptor(fd, "/dev/null opened on another number", 0);
  }
}

void KeepOutOfCoreDumps() {
  const int failure = SetDumpable(false);
  if (failure == 0) return;
  ErrnoTextBuffer spare;
  DieFatally({"cannot keep the key out of core dumps: ", SystemErrorTextView(failure, spare)});
}

}  // namespace platform
