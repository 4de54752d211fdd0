// The identity command: makes a node identity, then shows its peer ID or saves its key file.
#include <optional>
#include <string>
#include <string_view>

#include "cmd/identity/command_line.h"
#include "cmd/identity/exit_status.h"
#include "pkg/encryption/identity.h"
#include "pkg/encryption/key_file.h"
#include "pkg/encryption/peer_id.h"
#include "pkg/platform/fatal.h"
#include "pkg/platform/process.h"
#include "pkg/platform/signals.h"
#include "pkg/platform/startup.h"
#include "pkg/platform/stream_write.h"

namespace identity_cmd {
namespace {

using platform::kStandardError;
using platform::kStandardOutput;

// One whole line in one write; a stream that refuses it simply loses it.
void WriteLine(int fd, std::string_view head, std::string_view tail = {}) {
  const std::string_view pieces[] = {head, tail, "\n"};
  platform::WriteToStream(fd, pieces);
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
  platform::EndEscapedExceptionsFatally();
  // The parser writes its messages, so the streams come first.
  platform::SetUpStandardDescriptors();
  platform::SetUpWriteSignals();
  std::string outputPath;
  bool displayOnly = false;
  identity_cmd::ParseCommandLine(argc, argv, outputPath, displayOnly);
  // Help and misuse end in the parser whatever the system allows; a run that will hold a key
  // needs the protection before the kernel's generator is first read.
  platform::KeepOutOfCoreDumps();
  const identity_cmd::ExitStatus status = identity_cmd::RunCommand(outputPath, displayOnly);
  // Every line is already out and the key is wiped: nothing is left for exit-time work to do.
  platform::Exit(status);
}
