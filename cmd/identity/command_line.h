#ifndef CMD_IDENTITY_COMMAND_LINE_H_
#define CMD_IDENTITY_COMMAND_LINE_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace identity_cmd {

/// How parsing the command line ended.
enum class ParseOutcome {
  kProceed,  // the command line is correct: run with the values
  kMisuse,   // one message line and the usage text, then exit status 2
  kHelp,     // the usage text alone, then exit status 0
};

/// What parsing decided, without doing any of it.
struct ParseResult {
  ParseOutcome outcome = ParseOutcome::kProceed;
  std::vector<std::string> stderr_writes;  // for standard error, in order, one write each
  std::string outputPath;                  // meaningful only for kProceed
  bool displayOnly = false;                // meaningful only for kProceed
};

/// Parses `argv` (program name first, then the arguments) against the flags `output` (text)
/// and `display-only` (switch). Parsing ends at the first argument that is no flag (also a lone
/// hyphen or an empty argument) or after "--"; the rest is never looked at. An empty `argv`
/// counts as an empty program name with no arguments. Touches nothing outside the result.
ParseResult ParseArguments(std::span<const std::string_view> argv);

/// The usage text as its writes: the header with `program_name`, then one entry per flag in
/// byte order of the names.
std::vector<std::string> UsageWrites(std::string_view program_name);

/// Sets `outputPath` to empty and `displayOnly` to off, then parses the process's argument
/// vector (read up to `argc` elements or the first null one, so argc == 0 or a null argv[0]
/// means no program name and no arguments) and returns only when it is correct. A misuse
/// writes its message line and the usage text to standard error and ends the process with
/// status 2; a help request writes the usage text alone and ends it with status 0.
void ParseCommandLine(int argc, char* const* argv, std::string& outputPath, bool& displayOnly);

}  // namespace identity_cmd

#endif  // CMD_IDENTITY_COMMAND_LINE_H_
