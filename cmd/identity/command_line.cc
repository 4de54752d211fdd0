/*
 * Turns an argument vector into a decision and then, in a separate last step, acts on it. The
 * parse walks a shrinking view of the arguments, looks names up in one constant flag table and
 * stores values through member pointers, so it neither writes nor exits. Misuse and help come back
 * as results that carry the usage text, built from the same table. ParseCommandLine alone sends
 * that text out and ends the process, or hands the two values to its caller.
 */
#include "cmd/identity/command_line.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "cmd/identity/exit_status.h"
#include "cmd/identity/quote.h"
#include "pkg/platform/process.h"
#include "pkg/platform/stream_write.h"

namespace identity_cmd {

namespace {

// A flag and the value it sets: a text flag sets `text`, a switch sets `on`.
struct FlagDefinition {
  std::string_view name;
  std::string_view help;
  // Each table entry sets exactly one of these two pointers. The parser tests `on` first and
  // otherwise writes through `text` without a check, so a new entry must keep to this.
  std::string ParseResult::*text = nullptr;
  bool ParseResult::*on = nullptr;
};

// In order of definition; the usage text sorts them by name.
constexpr std::array<FlagDefinition, 2> kFlags = {{
    {"output", "Output path for identity key", &ParseResult::outputPath, nullptr},
    {"display-only", "Only display identity info, don't save", nullptr, &ParseResult::displayOnly},
}};

const FlagDefinition* FindFlag(std::string_view name) {
  for (const FlagDefinition& flag : kFlags) {
    // The match is exact, so "display" does not find "display-only". The pointer leads into the
    // constant table and stays valid.
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

// The twelve accepted spellings; anything else, the empty text included, is rejected.
bool ParseSwitchValue(std::string_view text, bool& value) {
  constexpr std::string_view kOn[] = {"1", "t", "T", "TRUE", "true", "True"};
  constexpr std::string_view kOff[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(std::begin(kOn), std::end(kOn), text) != std::end(kOn)) {
    value = true;
    return true;
  }
  if (std::find(std::begin(kOff), std::end(kOff), text) != std::end(kOff)) {
    value = false;
    return true;
  }
  // `value` keeps what the caller put there.
  return false;
}

// The end of a misuse: its message line, then the usage text.
ParseResult Misuse(std::string_view program_name, std::string message) {
  // A fresh result, so values from correct flags before the fault are dropped.
  ParseResult result;
  result.outcome = ParseOutcome::kMisuse;
  result.stderr_writes.push_back(std::move(message) + "\n");
  for (std::string& entry : UsageWrites(program_name)) {
    result.stderr_writes.push_back(std::move(entry));
  }
  return result;
}

// The end of a help request: the usage text alone.
ParseResult Help(std::string_view program_name) {
  ParseResult result;
  result.outcome = ParseOutcome::kHelp;
  result.stderr_writes = UsageWrites(program_name);
  return result;
}

}  // namespace

std::vector<std::string> UsageWrites(std::string_view program_name) {
  std::vector<std::string> writes;
  writes.push_back("Usage of " + std::string(program_name) + ":\n");
  // The table is constant, so a copy is sorted: "display-only" then comes before "output".
  std::array<FlagDefinition, kFlags.size()> sorted = kFlags;
  std::sort(sorted.begin(), sorted.end(),
            [](const FlagDefinition& a, const FlagDefinition& b) { return a.name < b.name; });
  for (const FlagDefinition& flag : sorted) {
    std::string entry = "  -" + std::string(flag.name);
    if (flag.text != nullptr) entry += " string";
    entry += "\n    \t";
    entry += flag.help;
    entry += "\n";
    writes.push_back(std::move(entry));
  }
  return writes;
}

ParseResult ParseArguments(std::span<const std::string_view> argv) {
  ParseResult result;
  // Must come before argv[0] is read, which an empty span does not have.
  if (argv.empty()) return result;
  const std::string_view program_name = argv[0];
  std::span<const std::string_view> left = argv.subspan(1);
  while (!left.empty()) {
    const std::string_view arg = left.front();
    // The size test also guards the read of arg[1] below.
    if (arg.size() < 2 || arg[0] != '-') break;
    left = left.subspan(1);
    std::size_t hyphens = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;
      hyphens = 2;
    }
    std::string_view name = arg.substr(hyphens);
    // `name` has at least one character here, since "-" and "--" have already left the loop. "---"
    // gives "-" and "-=x" gives "=x"; both are refused.
    if (name[0] == '-' || name[0] == '=') {
      return Misuse(program_name, "bad flag syntax: " + std::string(arg));
    }
    bool has_value = false;
    std::string_view value;
    // Only the first '=' splits: "output=a=b" gives the name "output" and the value "a=b".
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      has_value = true;
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const FlagDefinition* flag = FindFlag(name);
    if (flag == nullptr) {
      // Tested only after the table, and any value is ignored: "-help=x" is still a help request.
      if (name == "help" || name == "h") return Help(program_name);
      return Misuse(program_name, "flag provided but not defined: -" + std::string(name));
    }
    if (flag->on != nullptr) {
      // A switch never takes the next argument: in "-display-only false" it turns on, and "false"
      // then ends the parse.
      bool on = true;
      if (has_value && !ParseSwitchValue(value, on)) {
        return Misuse(program_name, "invalid boolean value " + QuoteText(value) + " for -" +
                                        std::string(name) + ": parse error");
      }
      result.*flag->on = on;
      continue;
    }
    if (!has_value) {
      if (left.empty()) {
        return Misuse(program_name, "flag needs an argument: -" + std::string(name));
      }
      value = left.front();  // Taken whatever it holds, even "--" or another flag.
      left = left.subspan(1);
    }
    result.*flag->text = std::string(value);
  }
  return result;
}

void ParseCommandLine(int argc, char* const* argv, std::string& outputPath, bool& displayOnly) {
  outputPath.clear();
  displayOnly = false;
  std::vector<std::string_view> args;
  for (int i = 0; argv != nullptr && i < argc && argv[i] != nullptr; ++i) args.push_back(argv[i]);
  ParseResult result = ParseArguments(args);
  for (const std::string& bytes : result.stderr_writes) {
    platform::WriteToStream(platform::kStandardError, bytes);
  }
  // The first two cases have no break: they rely on platform::Exit not returning.
  switch (result.outcome) {
    case ParseOutcome::kMisuse:
      platform::Exit(kExitUsage);
    case ParseOutcome::kHelp:
      platform::Exit(kExitSuccess);
    case ParseOutcome::kProceed:
      break;
  }
  outputPath = std::move(result.outputPath);
  displayOnly = result.displayOnly;
}

}  // namespace identity_cmd
