#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv::text {
namespace {

TEST(TextTest, TrimAndSpace) {
  EXPECT_EQ(TrimSpace(" \t\v\f\r\n a b \n"), "a b");
  EXPECT_EQ(TrimSpace(" \t "), "");
  // Only ASCII white space: a no-break space (U+00A0) stays.
  EXPECT_EQ(TrimSpace("\xc2\xa0x "), "\xc2\xa0x");
  EXPECT_EQ(TrimUnicodeSpace("\xc2\xa0\xe3\x80\x80 x\xe2\x80\x8a"), "x");
  // An invalid byte is text, not space.
  EXPECT_EQ(TrimUnicodeSpace(" \xff "), "\xff");
  EXPECT_EQ(TrimUnicodeSpace("\xe2\x80\x8a"), "");
  EXPECT_EQ(Trim("[[ 1.3 ]]", "[ ]"), "1.3");
  EXPECT_EQ(Trim("[]", "[ ]"), "");
  EXPECT_FALSE(IsSpace('\0'));
  EXPECT_FALSE(IsUnicodeSpace(0x200B));  // zero-width space is not white space
}

TEST(TextTest, CaseIsAsciiOnly) {
  EXPECT_EQ(Lower("HeLLo-\xc3\x89Z"), "hello-\xc3\x89z");
  EXPECT_EQ(Upper("amer-\xc3\xa9z"), "AMER-\xc3\xa9Z");
  EXPECT_TRUE(EqualFold("TLS1.2", "tls1.2"));
  EXPECT_FALSE(EqualFold("tls", "tls1"));
  EXPECT_FALSE(EqualFold("\xc3\x89", "\xc3\xa9"));
}

TEST(TextTest, HexValue) {
  EXPECT_EQ(HexValue('0'), 0);
  EXPECT_EQ(HexValue('9'), 9);
  EXPECT_EQ(HexValue('a'), 10);
  EXPECT_EQ(HexValue('F'), 15);
  for (char c : std::string("gG/:@`\x80")) EXPECT_EQ(HexValue(c), -1) << c;
}

TEST(TextTest, ReplaceAll) {
  struct Case {
    std::string s, from, to, want;
  } cases[] = {
      {"a.b.c", ".", "::", "a::b::c"},
      {"aaa", "aa", "b", "ba"},  // left to right, not overlapping
      {"abc", "", "x", "abc"},   // an empty search text finds nothing (and ends)
      {"", "a", "b", ""},
      {"1.3.6", "1.3.6", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceAll(c.s, c.from, c.to), c.want) << c.s << " / " << c.from;
  }
}

TEST(TextTest, SplitAndJoin) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(Split("a,,b,", ','), (V{"a", "", "b", ""}));
  EXPECT_EQ(Split("", ','), (V{""}));
  EXPECT_EQ(Join(Split("x;y;z", ';'), ", "), "x, y, z");
  EXPECT_EQ(Join(std::vector<std::string>{}, ","), "");
  EXPECT_EQ(Join(std::vector<std::string>{"one"}, ","), "one");
}

}  // namespace
}  // namespace cv::text
