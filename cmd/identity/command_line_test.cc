/*
 * Tests the parser at two levels. The pure parse and the usage text are checked in the test
 * process by comparing results with tables of expected values. ParseCommandLine may end its
 * process, so it runs in child processes whose exit status, standard output and standard error
 * tell what happened. The expected usage text is spelled out here instead of being taken from the
 * code under test, and both levels compare it write by write.
 */
#include "cmd/identity/command_line.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "testing/child_process.h"

namespace identity_cmd {
namespace {

// First of the two entries, because the usage text sorts by name and 'd' comes before 'o'.
const std::string kDisplayOnlyEntry =
    "  -display-only\n    \tOnly display identity info, don't save\n";
const std::string kOutputEntry = "  -output string\n    \tOutput path for identity key\n";

// Three elements for three writes: the header, then one per flag. Joining two of them would keep
// the text but fail the comparisons.
std::vector<std::string> Usage(const std::string& program_name) {
  return {"Usage of " + program_name + ":\n", kDisplayOnlyEntry, kOutputEntry};
}

// What standard error must receive, write by write.
std::vector<std::string> ExpectedWrites(ParseOutcome outcome, const std::string& program_name,
                                        const std::string& message) {
  if (outcome == ParseOutcome::kProceed) return {};
  std::vector<std::string> writes;
  // Help skips this line and gets the usage text alone, so it expects three writes where a misuse
  // expects four.
  if (outcome == ParseOutcome::kMisuse) writes.push_back(message + "\n");
  for (const std::string& write : Usage(program_name)) writes.push_back(write);
  return writes;
}

ParseResult Parse(const std::vector<std::string>& argv) {
  // The views borrow the strings of `argv`, which outlive the call. The result owns its strings,
  // so it can be returned after the views are gone.
  std::vector<std::string_view> views(argv.begin(), argv.end());
  return ParseArguments(views);
}

// The defaults let misuse rows leave out the two values and help rows the message too, as neither
// outcome gives the values a meaning.
struct ParseCase {
  std::vector<std::string> argv;  // program name first
  ParseOutcome outcome;
  std::string message{};     // the misuse line, without its line feed
  std::string outputPath{};  // checked for kProceed
  bool displayOnly = false;  // checked for kProceed
};

constexpr ParseOutcome kProceed = ParseOutcome::kProceed;
constexpr ParseOutcome kMisuse = ParseOutcome::kMisuse;
constexpr ParseOutcome kHelp = ParseOutcome::kHelp;

// Each row is one argument vector with what must come of it. In {"id", "-output", "-display-only"}
// the text flag takes the next argument although it looks like a flag, so the path becomes
// "-display-only" and the switch stays off.
TEST(ParseArgumentsTest, FollowsEachStep) {
  // Raw strings in the expected messages keep their backslashes: the single byte 0xff in an
  // argument must be shown as the four characters \xff, and a tab as \t.
  const ParseCase cases[] = {
      // Values and their spellings.
      {{"id"}, kProceed, "", "", false},
      {{"id", "-output", "a/b"}, kProceed, "", "a/b", false},
      {{"id", "--output=a/b"}, kProceed, "", "a/b", false},
      {{"id", "-output=a/b"}, kProceed, "", "a/b", false},
      {{"id", "--output", "a/b"}, kProceed, "", "a/b", false},
      {{"id", "--output="}, kProceed, "", "", false},
      {{"id", "-output=a=b"}, kProceed, "", "a=b", false},
      {{"id", "-output", " x\xff\n"}, kProceed, "", " x\xff\n", false},
      {{"id", "-output", "-display-only"}, kProceed, "", "-display-only", false},
      {{"id", "-output", "--"}, kProceed, "", "--", false},
      {{"id", "-output", "-"}, kProceed, "", "-", false},
      {{"id", "-output", ""}, kProceed, "", "", false},
      {{"id", "-output", "-h"}, kProceed, "", "-h", false},
      {{"id", "-display-only"}, kProceed, "", "", true},
      {{"id", "--display-only", "-output", "k"}, kProceed, "", "k", true},
      {{"id", "-display-only", "false"}, kProceed, "", "", true},
      {{"id", "-display-only", "false", "-bogus"}, kProceed, "", "", true},
      {{"id", "-display-only=TRUE"}, kProceed, "", "", true},
      // The last occurrence wins.
      {{"id", "-output", "a", "--output=b"}, kProceed, "", "b", false},
      {{"id", "-display-only", "-display-only=false"}, kProceed, "", "", false},
      // Where parsing stops, the rest is ignored in silence.
      {{"id", "--", "-output", "x"}, kProceed, "", "", false},
      {{"id", "-output", "a", "--", "-output", "b", "-bogus"}, kProceed, "", "a", false},
      {{"id", "word", "-output", "x"}, kProceed, "", "", false},
      {{"id", "-", "-output", "x"}, kProceed, "", "", false},
      {{"id", "", "-output", "x"}, kProceed, "", "", false},
      {{"id", "-display-only", "x", "---"}, kProceed, "", "", true},
      // Bad syntax shows the whole argument.
      {{"id", "---"}, kMisuse, "bad flag syntax: ---"},
      {{"id", "---output", "x"}, kMisuse, "bad flag syntax: ---output"},
      {{"id", "-=x"}, kMisuse, "bad flag syntax: -=x"},
      {{"id", "--=x"}, kMisuse, "bad flag syntax: --=x"},
      {{"id", "-="}, kMisuse, "bad flag syntax: -="},
      // Undefined names: byte for byte, one hyphen, no value.
      {{"id", "-Output", "x"}, kMisuse, "flag provided but not defined: -Output"},
      {{"id", "--Output=x"}, kMisuse, "flag provided but not defined: -Output"},
      {{"id", "--bogus=a=b"}, kMisuse, "flag provided but not defined: -bogus"},
      {{"id", "-H"}, kMisuse, "flag provided but not defined: -H"},
      {{"id", "--HELP"}, kMisuse, "flag provided but not defined: -HELP"},
      {{"id", "-display"}, kMisuse, "flag provided but not defined: -display"},
      {{"id", "-output", "a", "-bogus", "---"}, kMisuse, "flag provided but not defined: -bogus"},
      // A text flag at the end.
      {{"id", "-output"}, kMisuse, "flag needs an argument: -output"},
      {{"id", "-display-only", "--output"}, kMisuse, "flag needs an argument: -output"},
      // Switch values outside the twelve words.
      {{"id", "-display-only="},
       kMisuse,
       R"(invalid boolean value "" for -display-only: parse error)"},
      {{"id", "--display-only=tRUE"},
       kMisuse,
       R"(invalid boolean value "tRUE" for -display-only: parse error)"},
      {{"id", "-display-only=yes"},
       kMisuse,
       R"(invalid boolean value "yes" for -display-only: parse error)"},
      {{"id", "-display-only=a\tb\"c\n\xff"},
       kMisuse,
       R"(invalid boolean value "a\tb\"c\n\xff" for -display-only: parse error)"},
      // Help requests, with or without a value, also after correct flags or before a fault.
      {{"id", "-h"}, kHelp},
      {{"id", "--h"}, kHelp},
      {{"id", "-help"}, kHelp},
      {{"id", "--help"}, kHelp},
      {{"id", "-help=x"}, kHelp},
      {{"id", "--h="}, kHelp},
      {{"id", "-output", "a", "-display-only", "-help"}, kHelp},
      {{"id", "-h", "-bogus"}, kHelp},
      // The program name exactly as given.
      {{"", "-h"}, kHelp},
      {{"", "-bogus"}, kMisuse, "flag provided but not defined: -bogus"},
      {{"./bin/my identity", "--help"}, kHelp},
  };
  for (const ParseCase& c : cases) {
    std::string shown;
    // The brackets make empty arguments and spaces visible in a failure: {"id", ""} is shown as
    // "[id] [] ".
    for (const std::string& arg : c.argv) shown += "[" + arg + "] ";
    SCOPED_TRACE(shown);
    const ParseResult result = Parse(c.argv);
    EXPECT_EQ(result.outcome, c.outcome);
    // Compared for every outcome, so a row that proceeds also checks that nothing is to be
    // written, even where ignored arguments such as "-bogus" follow.
    EXPECT_EQ(result.stderr_writes, ExpectedWrites(c.outcome, c.argv[0], c.message));
    if (c.outcome == kProceed) {
      EXPECT_EQ(result.outputPath, c.outputPath);
      EXPECT_EQ(result.displayOnly, c.displayOnly);
    }
  }
}

// Each word is applied after the switch was set to the opposite value. A word that was accepted
// but had no effect would therefore fail, which a test from the default could miss for the "off"
// words. Spellings that must be refused, such as "tRUE", have their rows in the table above.
TEST(ParseArgumentsTest, AcceptsExactlyTheTwelveSwitchWords) {
  for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) {
    const ParseResult result =
        Parse({"id", "-display-only=false", std::string("-display-only=") + word});
    EXPECT_EQ(result.outcome, kProceed) << word;
    EXPECT_TRUE(result.displayOnly) << word;
  }
  for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) {
    // The bare switch turns the value on first, so the false result can only come from the word.
    const ParseResult result =
        Parse({"id", "-display-only", std::string("--display-only=") + word});
    EXPECT_EQ(result.outcome, kProceed) << word;
    EXPECT_FALSE(result.displayOnly) << word;
  }
}

TEST(ParseArgumentsTest, EmptyVectorProceedsWithDefaults) {
  // An empty span has no argv[0], so this covers the early return before the program name is read.
  const ParseResult result = ParseArguments({});
  EXPECT_EQ(result.outcome, kProceed);
  EXPECT_TRUE(result.stderr_writes.empty());
  EXPECT_EQ(result.outputPath, "");
  EXPECT_FALSE(result.displayOnly);
}

TEST(UsageWritesTest, IsTheExactFiveLines) {
  const std::vector<std::string> writes = UsageWrites("prog");
  // Asserted, not just expected, because the lines below index the vector up to 2.
  ASSERT_EQ(writes.size(), 3u);
  // The sizes count bytes, line feeds and tab included: 16 for the flag line, 5 for the indent, 38
  // for the help text and 1 for the last line feed make 60. For the other entry, 17 + 5 + 28 + 1
  // make 51.
  EXPECT_EQ(writes[1].size(), 60u);
  EXPECT_EQ(writes[2].size(), 51u);
  EXPECT_EQ(writes[0] + writes[1] + writes[2],
            "Usage of prog:\n"
            "  -display-only\n"
            "    \tOnly display identity info, don't save\n"
            "  -output string\n"
            "    \tOutput path for identity key\n");
}

using testing_support::PacketRun;

// A child whose standard error is a packet socket, so each write arrives as one packet.
PacketRun RunWithPacketStderr(const std::function<int()>& body) {
  // The body runs in a child, so an exit inside ParseCommandLine ends that child and the test can
  // go on to check its status.
  return testing_support::RunWithPackets(2, [&](const testing_support::ChildSetup& setup) {
    return testing_support::RunFunction(body, setup);
  });
}

// Runs ParseCommandLine on `argv` (null-terminated, `argc` as given); a return reports the values
// on standard output and exits with 10 + displayOnly.
int ParseAndReport(int argc, std::vector<const char*> argv) {
  // Both start values differ from the defaults. If ParseCommandLine did not reset them, a run
  // without flags would report "stale" and exit with 11 instead of 10.
  std::string outputPath = "stale";
  bool displayOnly = true;
  // The cast only fits the parameter type of a main-style vector; the parser reads the characters
  // and does not change them.
  ParseCommandLine(argc, const_cast<char* const*>(argv.data()), outputPath, displayOnly);
  // 125 marks a failed report and cannot be mistaken for the parser's own 0 or 2, nor for 10 or 11
  // after a return.
  if (testing_support::WriteReport(outputPath) != 0) return 125;
  return 10 + (displayOnly ? 1 : 0);
}

TEST(ParseCommandLineTest, WritesEachPieceOnceAndExits) {
  struct ChildCase {
    // Ends with a null element, as the vector given to main does.
    std::vector<const char*> argv;
    std::vector<std::string> packets;
    // 0 or 2 if the parser ended the process, 10 or 11 if it returned.
    int status;
    // The reported output path; empty where the parser ended the process, since the report comes
    // after the call.
    std::string out;
  };
  // In the fourth row the lone hyphen ends the parse, so "-bogus" causes no message: the path "k"
  // and the switch set before it are reported, with status 11.
  const ChildCase cases[] = {
      {{"/x/identity", "-display-only", "--bogus=1", nullptr},
       ExpectedWrites(kMisuse, "/x/identity", "flag provided but not defined: -bogus"),
       2,
       ""},
      {{"", "-output", nullptr},
       ExpectedWrites(kMisuse, "", "flag needs an argument: -output"),
       2,
       ""},
      {{"identity", "-output", "k", "--help=1", nullptr}, Usage("identity"), 0, ""},
      {{"identity", "-output", "k", "-display-only", "-", "-bogus", nullptr}, {}, 11, "k"},
      {{"identity", "--output=k", nullptr}, {}, 10, "k"},
  };
  for (const ChildCase& c : cases) {
    SCOPED_TRACE(c.argv[0] + std::string(" ") + (c.argv[1] ? c.argv[1] : ""));
    // The terminating null is not counted: the first row holds four elements, so argc is 3.
    const int argc = static_cast<int>(c.argv.size()) - 1;
    const PacketRun run = RunWithPacketStderr([&] { return ParseAndReport(argc, c.argv); });
    // Without a normal exit the status would mean nothing, so the test stops here and describes
    // how the child ended.
    ASSERT_TRUE(run.child.exited) << testing_support::Describe(run.child);
    EXPECT_EQ(run.child.exit_status, c.status);
    // One packet per write, so this also fails if the right text arrives split or joined
    // differently.
    EXPECT_EQ(run.packets, c.packets);
    EXPECT_EQ(run.child.out, c.out);
  }
}

TEST(ParseCommandLineTest, EmptyArgumentVectorProceedsWithDefaults) {
  // argc 0 with only the terminating null, a null argv[0] with a later element, a null vector.
  const PacketRun none = RunWithPacketStderr([] { return ParseAndReport(0, {nullptr}); });
  // argc promises two elements, but reading ends at the null argv[0]. Were "-bogus" read, the run
  // would end with status 2 and a message.
  const PacketRun null_name = RunWithPacketStderr([] {
    return ParseAndReport(2, {nullptr, "-bogus", nullptr});
  });
  // ParseAndReport always passes the data of a vector, so a null pointer needs its own call. The
  // status carries both values: 10, plus 1 if the switch stayed on, plus 2 if the path was not
  // cleared.
  const PacketRun null_vector = RunWithPacketStderr([] {
    std::string outputPath = "stale";
    bool displayOnly = true;
    ParseCommandLine(0, nullptr, outputPath, displayOnly);
    return 10 + (displayOnly ? 1 : 0) + (outputPath.empty() ? 0 : 2);
  });
  for (const PacketRun* run : {&none, &null_name, &null_vector}) {
    ASSERT_TRUE(run->child.exited) << testing_support::Describe(run->child);
    EXPECT_EQ(run->child.exit_status, 10);
    EXPECT_TRUE(run->packets.empty());
    // For the first two runs this shows that "stale" was cleared; the third prints nothing and
    // shows it by its status.
    EXPECT_EQ(run->child.out, "");
  }
}

}  // namespace
}  // namespace identity_cmd
