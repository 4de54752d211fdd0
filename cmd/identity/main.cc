// The identity command: makes a node identity, then shows its peer ID or saves its key file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "cmd/identity/command_line.h"
#include "cmd/identity/exit_status.h"
#include "pkg/encryption/identity.h"
#include "pkg/encryption/interrupted.h"
#include "pkg/encryption/key_file.h"
#include "pkg/encryption/peer_id.h"
#include "pkg/encryption/stream_write.h"
#include "pkg/encryption/system_error_text.h"
#include "pkg/encryption/write_signals.h"

namespace identity_cmd {
namespace {

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// One whole line in one write; a stream that refuses it simply loses it.
void WriteLine(int fd, std::string_view head, std::string_view tail = {}) {
  std::string line;
  line.reserve(head.size() + tail.size() + 1);
  line.append(head).append(tail).push_back('\n');
  encryption::WriteToStream(fd, line);
}

[[noreturn]] void DieAtStart(int descriptor, std::string_view what, int number) {
  std::string message = "fatal error: standard descriptor ";
  message.append(std::to_string(descriptor)).append(": ").append(what);
  if (number != 0) message.append(": ").append(encryption::SystemErrorText(number));
  message.push_back('\n');
  encryption::WriteToStream(kStandardError, message);
  _exit(kExitUsage);
}

// Opens each closed standard descriptor on /dev/null, so that lines meant for a closed stream
// are dropped and no file of ours ever gets one of these numbers.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    if (errno != EBADF) DieAtStart(fd, "cannot check it", errno);
    const int opened = encryption::RepeatInterrupted([] { return open("/dev/null", O_RDWR); });
    if (opened < 0) DieAtStart(fd, "cannot open /dev/null", errno);
    if (opened != fd) DieAtStart(fd, "/dev/null opened on another number", 0);
  }
}

ExitStatus RunCommand(const std::string& outputPath, bool displayOnly) {
  encryption::Result<encryption::IdentityInfo> identity = encryption::GenerateIdentity();
  if (identity.error) {
    WriteLine(kStandardError, "Failed to generate identity: ", identity.error->text);
    return kExitFailure;
  }
  if (displayOnly) {
    WriteLine(kStandardOutput, "Node Identity: ", encryption::PeerIDText(identity.value.PeerID));
    return kExitSuccess;
  }
  if (outputPath.empty()) {
    WriteLine(kStandardError, "Output path is required");
    return kExitFailure;
  }
  if (std::optional<encryption::Error> error =
          encryption::SaveIdentity(identity.value, outputPath)) {
    WriteLine(kStandardError, "Failed to save identity: ", error->text);
    return kExitFailure;
  }
  WriteLine(kStandardOutput,
            "Generated Node Identity: ", encryption::PeerIDText(identity.value.PeerID));
  WriteLine(kStandardOutput, "Identity saved to: ", outputPath);
  return kExitSuccess;
}

}  // namespace
}  // namespace identity_cmd

int main(int argc, char** argv) {
  identity_cmd::OpenStandardDescriptors();
  encryption::SetUpWriteSignals();
  std::string outputPath;
  bool displayOnly = false;
  identity_cmd::ParseCommandLine(argc, argv, outputPath, displayOnly);
  const identity_cmd::ExitStatus status = identity_cmd::RunCommand(outputPath, displayOnly);
  // Every line is already out and the key is wiped: nothing is left for exit-time work to do.
  _exit(status);
}
