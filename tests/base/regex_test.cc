/*
 * Checks the Regex wrapper: construction with Ok and Error, FullMatch and PartialMatch, and
 * FindFirst and FindAll. Both finders return Match values whose element 0 is the whole match and
 * whose later elements are groups with matched, text, begin and end. The tests show leftmost-first
 * alternation, byte offsets into the searched text, anchors tied to the start of the whole text,
 * and a bad pattern that matches nothing.
 */
#include "base/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv::regex {
namespace {

// Whole-match texts of FindAll, with "<unset>" for groups that took no part.
std::vector<std::string> Dump(const std::vector<Match>& ms) {
  std::vector<std::string> out;
  for (const Match& m : ms) {
    std::string s;
    // Every element, the whole match first, is joined with |, so "0:|0|:" is the match "0:", group
    // 1 "0" and group 2 ":".
    for (size_t i = 0; i < m.size(); ++i) {
      if (i) s += "|";
      s += m[i].matched ? m[i].text : "<unset>";
    }
    out.push_back(s);
  }
  return out;
}

TEST(RegexTest, MatchingSemantics) {
  struct Case {
    const char* pattern;
    const char* text;
    bool full;
    bool partial;
  };
  for (const Case& c : {
           Case{"^([0-9A-Fa-f]{1,2}[:-]){5}[0-9A-Fa-f]{1,2}$", "0:1b:c:d4:e:f", true, true},
           Case{"^([0-9A-Fa-f]{1,2}[:-]){5}[0-9A-Fa-f]{1,2}$", "00-1A-2B-3C-4D-5E", true, true},
           Case{"^([0-9A-Fa-f]{1,2}[:-]){5}[0-9A-Fa-f]{1,2}$", "0:1b:c:d4:e", false, false},
           Case{"^([0-9A-Fa-f]{1,2}[:-]){5}[0-9A-Fa-f]{1,2}$", "001b.0cd4.0e0f", false, false},
           Case{"(?i)hello", "HeLLo", true, true},
           Case{"[[:digit:]]+", "a123", false, true},
           Case{"a|ab", "ab", true, true},  // full match still finds the longer alternative
           Case{"b", "abc", false, true},
           Case{"", "", true, true},
       }) {
    Regex re(c.pattern);
    ASSERT_TRUE(re.Ok()) << c.pattern << ": " << re.Error();
    EXPECT_EQ(re.FullMatch(c.text), c.full) << c.pattern << " on " << c.text;
    EXPECT_EQ(re.PartialMatch(c.text), c.partial) << c.pattern << " on " << c.text;
  }
}

TEST(RegexTest, LeftmostFirstNotLongest) {
  Match m = Regex("a|ab").FindFirst("xab");
  ASSERT_FALSE(m.empty());
  // FindFirst takes the first alternative that matches at the leftmost position, so "a" at offset
  // 1 wins over "ab".
  EXPECT_EQ(m[0].text, "a");
  EXPECT_EQ(m[0].begin, 1u);
  EXPECT_TRUE(Regex("x").FindFirst("abc").empty());
}

TEST(RegexTest, FindAll) {
  struct Case {
    const char* pattern;
    const char* text;
    std::vector<std::string> want;
    // -1 sets no limit; the last case stops after two of the four possible matches.
    int limit = -1;
  };
  for (const Case& c : {
           // The final "f" has no separator after it, so the optional group 2 is unset. For "x*",
           // the two-byte é gives empty matches only before and after it, never between its bytes.
           Case{"([0-9A-Fa-f]{1,2})([:-])?",
                "0:1b:c:d4:e:f",
                {"0:|0|:", "1b:|1b|:", "c:|c|:", "d4:|d4|:", "e:|e|:", "f|f|<unset>"}},
           // Three-digit runs split into a pair and a single digit.
           Case{"([0-9A-Fa-f]{1,2})([:-])?", "abc", {"ab|ab|<unset>", "c|c|<unset>"}},
           Case{"([0-9A-Fa-f]{1,2})([:-])?", "zz", {}},
           // Empty matches: none directly after a match, one step per code point otherwise.
           Case{"a*", "baaac", {"", "aaa", ""}},
           Case{"x*", "\xC3\xA9", {"", ""}},
           Case{"a", "aaaa", {"a", "a"}, 2},
       }) {
    Regex re(c.pattern);
    ASSERT_TRUE(re.Ok()) << re.Error();
    EXPECT_EQ(Dump(re.FindAll(c.text, c.limit)), c.want) << c.pattern << " on " << c.text;
  }
}

TEST(RegexTest, SubmatchOffsetsPointIntoText) {
  std::vector<Match> ms = Regex("(b+)").FindAll("abbcb");
  ASSERT_EQ(ms.size(), 2u);
  // Offsets are byte positions with end exclusive: "bb" spans [1, 3).
  EXPECT_EQ(ms[0][1].begin, 1u);
  EXPECT_EQ(ms[0][1].end, 3u);
  EXPECT_EQ(ms[1][1].begin, 4u);
}

TEST(RegexTest, AnchorsRespectTheWholeTextWhenSearchingOn) {
  // After the first match the search resumes mid-text; ^ must not match there again.
  EXPECT_EQ(Dump(Regex("^a").FindAll("aaa")), std::vector<std::string>{"a"});
}

// A pattern that fails to compile sets Ok to false and gives a non-empty Error; every query then
// returns false or an empty result.
TEST(RegexTest, BadPatternNeverMatches) {
  Regex re("(unclosed");
  EXPECT_FALSE(re.Ok());
  EXPECT_NE(re.Error(), "");
  // Not even the pattern's own text matches.
  EXPECT_FALSE(re.FullMatch("(unclosed"));
  EXPECT_FALSE(re.PartialMatch("unclosed"));
  EXPECT_TRUE(re.FindAll("unclosed").empty());
  EXPECT_TRUE(re.FindFirst("unclosed").empty());
}

}  // namespace
}  // namespace cv::regex
