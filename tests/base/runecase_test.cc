#include "base/runecase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace cv::runecase {
namespace {

// A capital and its small letter from each run of the table, at its ends and in the middle.
TEST(RuneCaseTest, PairsMapBothWays) {
  struct Pair {
    char32_t capital, small;
  };
  const Pair pairs[] = {
      {'A', 'a'},       {'Z', 'z'},       {0xC0, 0xE0},     {0xDE, 0xFE},    // Latin-1
      {0x100, 0x101},   {0x12E, 0x12F},   {0x132, 0x133},   {0x139, 0x13A},  // Extended-A
      {0x147, 0x148},   {0x14A, 0x14B},   {0x176, 0x177},   {0x178, 0xFF},
      {0x179, 0x17A},   {0x17D, 0x17E},   {0x386, 0x3AC},   {0x388, 0x3AD},  // Greek
      {0x38C, 0x3CC},   {0x38F, 0x3CE},   {0x391, 0x3B1},   {0x3A3, 0x3C3},
      {0x3AB, 0x3CB},   {0x400, 0x450},   {0x40F, 0x45F},   {0x410, 0x430},  // Cyrillic
      {0x42F, 0x44F},   {0x460, 0x461},   {0x480, 0x481},   {0x48A, 0x48B},
      {0x4FE, 0x4FF},   {0x531, 0x561},   {0x556, 0x586},  // Armenian
      {0x1E00, 0x1E01}, {0x1E94, 0x1E95}, {0x1EA0, 0x1EA1}, {0x1EFE, 0x1EFF},
      {0xFF21, 0xFF41}, {0xFF3A, 0xFF5A},  // fullwidth
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(ToLowerRune(p.capital), p.small) << std::hex << static_cast<uint32_t>(p.capital);
    EXPECT_EQ(ToUpperRune(p.small), p.capital) << std::hex << static_cast<uint32_t>(p.small);
    EXPECT_EQ(ToUpperRune(p.capital), p.capital) << std::hex << static_cast<uint32_t>(p.capital);
    EXPECT_EQ(ToLowerRune(p.small), p.small) << std::hex << static_cast<uint32_t>(p.small);
  }
}

TEST(RuneCaseTest, LettersWithoutAPairAndOtherCodePoints) {
  struct Case {
    char32_t in, upper, lower;
  };
  const Case cases[] = {
      {0xB5, 0x39C, 0xB5},    // micro sign
      {0x131, 'I', 0x131},    // dotless i
      {0x17F, 'S', 0x17F},    // long s
      {0x3C2, 0x3A3, 0x3C2},  // final sigma
      {0x130, 0x130, 0x130},  // capital I with dot: its small form is two code points
      {0xDF, 0xDF, 0xDF},     // sharp s has no capital of one code point
      {0xD7, 0xD7, 0xD7},     // multiplication sign
      {0xF7, 0xF7, 0xF7},     // division sign
      {0x3A2, 0x3A2, 0x3A2},  // unassigned, inside the Greek capitals
      {0x138, 0x138, 0x138},  // kra
      {0x149, 0x149, 0x149},  // n preceded by apostrophe
      {0x1E96, 0x1E96, 0x1E96}, {'1', '1', '1'}, {0x4F8B, 0x4F8B, 0x4F8B},  // 例
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUpperRune(c.in), c.upper) << std::hex << static_cast<uint32_t>(c.in);
    EXPECT_EQ(ToLowerRune(c.in), c.lower) << std::hex << static_cast<uint32_t>(c.in);
  }
}

// Every mapping of the Basic Multilingual Plane is undone by the other direction, except for the
// letters without a pair of their own.
TEST(RuneCaseTest, TheDirectionsMirrorEachOther) {
  for (char32_t r = 0; r < 0x10000; ++r) {
    const char32_t lower = ToLowerRune(r);
    if (lower != r) {
      EXPECT_EQ(ToUpperRune(lower), r) << std::hex << static_cast<uint32_t>(r);
    }
    const char32_t upper = ToUpperRune(r);
    if (upper != r && r != 0xB5 && r != 0x131 && r != 0x17F && r != 0x3C2) {
      EXPECT_EQ(ToLowerRune(upper), r) << std::hex << static_cast<uint32_t>(r);
    }
  }
}

TEST(RuneCaseTest, UpperRunesAndCapitalizeFirst) {
  EXPECT_EQ(UpperRunes("warn \xc3\xa9tat \xd0\xb6 \xff!"), "WARN \xc3\x89TAT \xd0\x96 \xff!");
  EXPECT_EQ(CapitalizeFirst(""), "");
  EXPECT_EQ(CapitalizeFirst("idle"), "Idle");
  EXPECT_EQ(CapitalizeFirst("\xc3\xa9tat"), "\xc3\x89tat");            // état
  EXPECT_EQ(CapitalizeFirst("\xd0\xb6\xd0\xb4"), "\xd0\x96\xd0\xb4");  // Cyrillic zhe
  EXPECT_EQ(CapitalizeFirst("1st"), "1st");
  EXPECT_EQ(CapitalizeFirst("\xff"
                            "abc"),
            "\xff"
            "abc");
}

}  // namespace
}  // namespace cv::runecase
