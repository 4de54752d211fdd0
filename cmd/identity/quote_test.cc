#include "cmd/identity/quote.h"

#include <gtest/gtest.h>

#include <string_view>

namespace identity_cmd {
namespace {

using namespace std::string_view_literals;

// The views point at string literals, which outlive the test. An input holding a zero byte needs
// the sv suffix, because building a view from a plain pointer stops at the first zero.
struct QuoteCase {
  std::string_view what;
  std::string_view input;
  std::string_view quoted;
};

TEST(QuoteTextTest, EscapesExactlyWhatIsNotPrintable) {
  const QuoteCase cases[] = {
      {"empty", "", R"("")"},
      {"plain ASCII and space", "a b~", R"("a b~")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"the seven letter escapes", "\a\b\t\n\v\f\r", R"("\a\b\t\n\v\f\r")"},
      {"other controls and DEL", "\x00\x01\x1b\x1f\x7f"sv, R"("\x00\x01\x1b\x1f\x7f")"},
      {"bytes that start nothing", "\x80\xbf\xfe\xff", R"("\x80\xbf\xfe\xff")"},
      {"truncated at the end", "\xe2\x82", R"("\xe2\x82")"},
      {"truncated before ASCII",
       "\xf0\x9f\x98"
       "A",
       R"("\xf0\x9f\x98A")"},
      {"truncated before a valid character",
       "\xe2\x82"
       "\xc3\xa9",
       "\"\\xe2\\x82\xc3\xa9\""},
      {"overlong two bytes", "\xc0\xaf\xc1\xbf", R"("\xc0\xaf\xc1\xbf")"},
      {"overlong three bytes", "\xe0\x80\xaf", R"("\xe0\x80\xaf")"},
      {"overlong four bytes", "\xf0\x80\x80\xaf", R"("\xf0\x80\x80\xaf")"},
      {"encoded surrogate", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"lead byte above F4", "\xf5\x80\x80\x80", R"("\xf5\x80\x80\x80")"},
      {"C1 control", "\xc2\x85", R"("\u0085")"},
      {"no-break space", "\xc2\xa0", R"("\u00a0")"},
      {"zero width space (format)", "\xe2\x80\x8b", R"("\u200b")"},
      {"line separator", "\xe2\x80\xa8", R"("\u2028")"},
      {"replacement character itself", "\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      {"private use", "\xee\x80\x80", R"("\ue000")"},
      {"supplementary private use", "\xf3\xb0\x80\x80", R"("\U000f0000")"},
      {"supplementary format", "\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"combining mark", "e\xcc\x81", "\"e\xcc\x81\""},
      {"emoji", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
      // The last four-digit escape and the first eight-digit one, either side of a printable.
      {"U+FFFF noncharacter", "\xef\xbf\xbf", R"("\uffff")"},
      {"U+10000 first supplementary, printable", "\xf0\x90\x80\x80", "\"\xf0\x90\x80\x80\""},
      {"U+1000C unassigned", "\xf0\x90\x80\x8c", R"("\U0001000c")"},
      {"soft hyphen (format)", "\xc2\xad", R"("\u00ad")"},
      {"unassigned", "\xcd\xb8", R"("\u0378")"},
      {"first and last of a listed block", "\xe4\xb8\x80\xed\x9e\xa3",
       "\"\xe4\xb8\x80\xed\x9e\xa3\""},
      {"just past a listed block", "\xed\x9e\xa4", R"("\ud7a4")"},
      {"last of a supplementary block", "\xf0\xaa\x9b\x9f", "\"\xf0\xaa\x9b\x9f\""},
      {"just past a supplementary block", "\xf0\xaa\x9b\xa0", R"("\U0002a6e0")"},
      {"assigned in 15.0", "\xf0\x9f\x9b\x9c", "\"\xf0\x9f\x9b\x9c\""},
      {"assigned only after 15.0", "\xe2\xbf\xbc", R"("\u2ffc")"},
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(QuoteText(c.input), c.quoted) << c.what;
  }
}

}  // namespace
}  // namespace identity_cmd
