#include "base/strfmt.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace cv::strfmt {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(QuoteTest, Table) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"JSON", R"("JSON")"},
      {"a\tb\"", R"("a\tb\"")"},
      {"back\\slash 'single'", R"("back\\slash 'single'")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      // Other ASCII controls, including NUL and DEL.
      {std::string_view("\x00\x01\x1b\x1f\x7f", 5), R"("\x00\x01\x1b\x1f\x7f")"},
      // Printable non-ASCII text is kept as it is.
      {"caf\u00e9 \u00b5s \u65e5\u672c \U0001F600",
       "\"caf\u00e9 \u00b5s \u65e5\u672c \U0001F600\""},
      {"\uFFFD", "\"\uFFFD\""},  // a correctly encoded replacement character is printable
      // C1 controls, format characters, separators and spaces other than U+0020.
      {"\u0080\u0085\u009f", R"("\u0080\u0085\u009f")"},
      {"\u00a0\u00ad\u061c\u180e", R"("\u00a0\u00ad\u061c\u180e")"},
      {"\u200b\u200f\u2028\u2029\u202e", R"("\u200b\u200f\u2028\u2029\u202e")"},
      {"\u2060\u2064\u3000\ufeff", R"("\u2060\u2064\u3000\ufeff")"},
      {"\ufff9\ufffb", R"("\ufff9\ufffb")"},
      // Private use, unassigned and noncharacters; \U above the basic plane.
      {"\ue000\ufdd0\uffff", R"("\ue000\ufdd0\uffff")"},
      {"\U000E0001\U000F0000\U0010FFFF", R"("\U000e0001\U000f0000\U0010ffff")"},
      // Each byte of an invalid sequence on its own.
      {"\xff", R"("\xff")"},
      {"a\xc3(b", R"("a\xc3(b")"},                    // truncated two-byte sequence
      {"\xe2\x82", R"("\xe2\x82")"},                  // truncated three-byte sequence at the end
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // encoded surrogate
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quote(c.in), c.want) << "input bytes: " << testing::PrintToString(std::string(c.in));
  }
}

TEST(QuoteTest, IsPrintBoundaries) {
  EXPECT_TRUE(IsPrint(' '));
  EXPECT_TRUE(IsPrint('~'));
  EXPECT_FALSE(IsPrint(0x1F));
  EXPECT_FALSE(IsPrint(0x7F));
  EXPECT_TRUE(IsPrint(0xA1));    // first printable after the C1 block and NBSP
  EXPECT_TRUE(IsPrint(0x0301));  // combining marks are printable
  EXPECT_TRUE(IsPrint(0xFFFD));
  EXPECT_FALSE(IsPrint(0xFFFE));
  EXPECT_TRUE(IsPrint(0x10000));  // LINEAR B SYLLABLE B008 A
  EXPECT_FALSE(IsPrint(0x10FFFF));
  EXPECT_FALSE(IsPrint(0x110000));
}

TEST(FormatNumberListTest, Table) {
  EXPECT_EQ(FormatNumberList(std::vector<int>{}), "[]");
  EXPECT_EQ(FormatNumberList(std::vector<int>{9263}), "[9263]");
  EXPECT_EQ(FormatNumberList(std::vector<int>{9263, 9264, 9266}), "[9263 9264 9266]");
  EXPECT_EQ(FormatNumberList(std::vector<int64_t>{-1, 0, INT64_MAX}), "[-1 0 9223372036854775807]");
  // Bytes are numbers, not characters.
  EXPECT_EQ(FormatNumberList(std::vector<uint8_t>{0, 65, 255}), "[0 65 255]");
  const uint16_t ports[] = {80, 443};
  EXPECT_EQ(FormatNumberList(std::span<const uint16_t>(ports)), "[80 443]");
}

TEST(FormatDurationTest, Table) {
  struct Case {
    nanoseconds in;
    std::string_view want;
  };
  const Case cases[] = {
      {nanoseconds(0), "0s"},
      {nanoseconds(1), "1ns"},
      {nanoseconds(999), "999ns"},
      {microseconds(1), "1\u00b5s"},
      {nanoseconds(1500), "1.5\u00b5s"},
      {nanoseconds(1001), "1.001\u00b5s"},
      {milliseconds(1), "1ms"},
      {milliseconds(250), "250ms"},
      {nanoseconds(999'999'999), "999.999999ms"},
      {seconds(1), "1s"},
      {milliseconds(1500), "1.5s"},
      {nanoseconds(1'000'000'001), "1.000000001s"},
      {seconds(59), "59s"},
      {seconds(60), "1m0s"},
      {seconds(90), "1m30s"},
      {minutes(60), "1h0m0s"},
      {seconds(3601), "1h0m1s"},
      {hours(2) + minutes(45) + milliseconds(500), "2h45m0.5s"},
      {hours(100), "100h0m0s"},
      {nanoseconds(-1), "-1ns"},
      {milliseconds(-1500), "-1.5s"},
      {-(hours(2) + minutes(45) + milliseconds(500)), "-2h45m0.5s"},
      {nanoseconds(INT64_MAX), "2562047h47m16.854775807s"},
      {nanoseconds(INT64_MIN), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDuration(c.in), c.want) << c.in.count() << "ns";
  }
}

TEST(PadTest, Table) {
  struct Case {
    std::string_view in;
    size_t width;
    std::string_view right, left;
  };
  const Case cases[] = {
      {"", 0, "", ""},
      {"", 3, "   ", "   "},
      {"ab", 5, "ab   ", "   ab"},
      {"abcde", 5, "abcde", "abcde"},
      {"abcdef", 3, "abcdef", "abcdef"},  // longer texts are not cut
      // Counted in code points: "µs" is 3 bytes but 2 characters.
      {"\u00b5s", 4, "\u00b5s  ", "  \u00b5s"},
      {"\u65e5\u672c", 2, "\u65e5\u672c", "\u65e5\u672c"},
      // An invalid byte counts as one.
      {"a\xff", 3, "a\xff ", " a\xff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PadRight(c.in, c.width), c.right) << Quote(c.in) << " width " << c.width;
    EXPECT_EQ(PadLeft(c.in, c.width), c.left) << Quote(c.in) << " width " << c.width;
  }
}

TEST(TruncateTest, CutsAtCodePoints) {
  EXPECT_EQ(Truncate("abcdef", 3), "abc");
  EXPECT_EQ(Truncate("abc", 3), "abc");
  EXPECT_EQ(Truncate("abc", 10), "abc");
  EXPECT_EQ(Truncate("abc", 0), "");
  // Never splits a multi-byte character.
  EXPECT_EQ(Truncate("\u00e9t\u00e9", 1), "\u00e9");
  EXPECT_EQ(Truncate("\U0001F600\U0001F600", 1), "\U0001F600");
  EXPECT_EQ(Truncate("\xff\xfe"
                     "abc",
                     3),
            "\xff\xfe"
            "a");
}

}  // namespace
}  // namespace cv::strfmt
