/*
 * Tests the IPP value types: their text forms, how each reports being unset or zero, and how
 * DateTime builds an instant from civil fields. Out-of-range fields roll over, and the offset is
 * folded into the instant. The last test puts IPP attribute annotations on fields of one Describe
 * and checks that the JSON and dump output are unchanged by them.
 */
#include "ipp/values.h"

#include <gtest/gtest.h>

#include <string>

#include "base/dump.h"
#include "base/json.h"
#include "ipp/ipp.h"

namespace cv::ipp {
namespace {

TEST(IppValuesTest, Texts) {
  // Units 3 prints as "dpi" and 4 as "dpcm", after the two feeds joined by "x".
  EXPECT_EQ(Resolution({600, 600, Units{3}}).String(), "600x600dpi");
  EXPECT_EQ(Resolution({300, 118, Units{4}}).String(), "300x118dpcm");
  // A unit that is neither 3 nor 4 is printed as two-digit hex, so -1, 2 and unit 0 give "-1x2"
  // followed by "0x00".
  EXPECT_EQ(Resolution({-1, 2, Units{0}}).String(), "-1x20x00");
  EXPECT_EQ(Units{5}.String(), "0x05");
  EXPECT_EQ(Units{0xAB}.String(), "0xab");
  EXPECT_EQ(RangeOfInteger({1, 99}).String(), "1-99");
  // Bounds are joined by one hyphen, so a negative upper bound shows as "--".
  EXPECT_EQ(RangeOfInteger({-5, -1}).String(), "-5--1");
  EXPECT_EQ(TextWithLang({"en", "Hello"}).String(), "Hello [en]");
  // An empty value still keeps the space and the brackets around the empty language.
  EXPECT_EQ(TextWithLang().String(), " []");
}

TEST(IppValuesTest, EmptinessAndMarks) {
  // Only units 3 and 4 count as valid.
  EXPECT_TRUE(Units{3}.IsValid());
  EXPECT_TRUE(Units{4}.IsValid());
  EXPECT_FALSE(Units{0}.IsValid());
  EXPECT_FALSE(Units{5}.IsValid());
  EXPECT_TRUE(Resolution().IsZero());
  // IsZero needs every field at zero; a set unit alone makes the value non-zero.
  EXPECT_FALSE(Resolution({0, 0, Units{3}}).IsZero());
  EXPECT_TRUE(RangeOfInteger().IsZero());
  EXPECT_FALSE(RangeOfInteger({0, 1}).IsZero());
  EXPECT_TRUE(TextWithLang().IsZero());
  EXPECT_FALSE(TextWithLang({"en", ""}).IsZero());
  // Integer and Boolean tell unset apart from a set 0 or false.
  EXPECT_FALSE(Integer().IsSet());
  EXPECT_TRUE(Integer(0).IsSet());
  EXPECT_EQ(Integer(7).Get(), 7);
  EXPECT_FALSE(Boolean().IsSet());
  EXPECT_TRUE(Boolean(false).IsSet());
}

TEST(IppValuesTest, DateTimeZeroIsYearOneUtc) {
  const DateTime t;
  EXPECT_TRUE(t.IsZero());
  // The zero value reads as midnight on 1 January of year 1 in UTC.
  EXPECT_EQ(t.Clock(), (DateTime::Civil{1, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(t.ZoneName(), "UTC");
  EXPECT_EQ(t.String(), "0001-01-01T00:00:00Z");
  // The same instant shown in another zone is still unset.
  EXPECT_TRUE(DateTime::FromUnix(t.Unix(), 0, 3600, "UTC+1").IsZero());
  // The Unix epoch is a real instant, so it is not the zero value.
  EXPECT_FALSE(DateTime::FromUnix(0, 0).IsZero());
}

TEST(IppValuesTest, DateTimeFromCivilRollsOver) {
  struct Case {
    int64_t y, mo, d, h, mi, s, ns;
    int32_t offset;
    std::string want;
  };
  // Each row overflows or underflows one field. Month 13 is January of the next year, day 0 is the
  // last day of the month before, and 23:59:60 on 31 December is the next year. 25:61 is 02:01 the
  // next day, and 1.5e9 ns adds 1.5 s. The offset 37800 s prints as +10:30. The fraction is
  // trimmed, so .25 s prints as ".25".
  const Case cases[] = {
      {2024, 3, 5, 14, 7, 9, 250000000, -5 * 3600, "2024-03-05T14:07:09.25-05:00"},
      {2024, 13, 1, 0, 0, 0, 0, 0, "2025-01-01T00:00:00Z"},
      {2024, 2, 30, 0, 0, 0, 0, 0, "2024-03-01T00:00:00Z"},  // leap year
      {2023, 2, 29, 0, 0, 0, 0, 0, "2023-03-01T00:00:00Z"},
      {2024, 1, 0, 0, 0, 0, 0, 0, "2023-12-31T00:00:00Z"},
      {2024, 0, 1, 0, 0, 0, 0, 0, "2023-12-01T00:00:00Z"},
      {2024, 12, 31, 23, 59, 60, 0, 0, "2025-01-01T00:00:00Z"},
      {2024, 1, 1, 25, 61, 0, 0, 37800, "2024-01-02T02:01:00+10:30"},
      {2024, 1, 1, 0, 0, 0, 1500000000, 0, "2024-01-01T00:00:01.5Z"},
      {1969, 12, 31, 23, 59, 59, 0, 0, "1969-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    // The zone name "z" never shows in String; only the offset does.
    const DateTime t = DateTime::FromCivil(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ns, c.offset, "z");
    EXPECT_EQ(t.String(), c.want) << c.want;
  }
  // The instant accounts for the offset: 00:00 at UTC+10:30 is 13:30 UTC the day before.
  const DateTime east = DateTime::FromCivil(2024, 1, 2, 0, 0, 0, 0, 37800, "UTC+10:30");
  const DateTime utc = DateTime::FromCivil(2024, 1, 1, 13, 30, 0, 0, 0, "UTC");
  // Equal compares only the instant. The stricter == is false here, because the two values differ
  // in offset and zone name.
  EXPECT_TRUE(east.Equal(utc));
  EXPECT_FALSE(east == utc);
  // 2024-01-01T00:00Z is 1704067200, and adding 13.5 h (48600 s) gives 1704115800.
  EXPECT_EQ(utc.Unix(), 1704115800);
}

// The IPP annotation rides along in the one Describe; JSON and the dump ignore it.
struct Annotated {
  std::string Name;
  Integer Jobs;
  RangeOfInteger Copies;
  DateTime When;
  Collection Media;
  static constexpr std::string_view kTypeName = "test.Annotated";
  template <typename V>
  void Describe(V& v) const {
    // Attr names the IPP attribute and its value tag; Media carries none and is left out of JSON
    // when empty.
    v.Field("Name", "name", Name, json::kNone,
            Attr{"printer-name", ValueTag::kNameWithoutLanguage});
    v.Field("Jobs", "jobs", Jobs, json::kNone, Attr{"queued-job-count", ValueTag::kInteger});
    v.Field("Copies", "copies", Copies, json::kNone,
            Attr{"copies-supported", ValueTag::kRangeOfInteger});
    v.Field("When", "when", When, json::kNone, Attr{"printer-current-time", ValueTag::kDateTime});
    v.Field("Media", "media", Media, json::kOmitEmpty);
  }
};

TEST(IppValuesTest, JsonAndDumpIgnoreTheAttribute) {
  Annotated a;
  a.Name = "lobby";
  a.Copies = {1, 99};
  // -18000 s is the -05:00 offset that the expected texts show.
  a.When = DateTime::FromCivil(2024, 3, 5, 14, 7, 9, 0, -18000, "UTC-5");
  a.Media.Members = {{"b", 1}, {"a", "x"}};
  // An unset Integer is null, and a range becomes an object with LowerBound and UpperBound. The
  // DateTime is a string with its offset but no zone name. Collection members come out sorted by
  // key, so "a" precedes "b" although "b" was added first.
  EXPECT_EQ(json::MarshalIndent(a).value_or("<failed>"), R"({
  "name": "lobby",
  "jobs": null,
  "copies": {
    "LowerBound": 1,
    "UpperBound": 99
  },
  "when": "2024-03-05T14:07:09-05:00",
  "media": {
    "a": "x",
    "b": 1
  }
})");
  // The dump adds the zone name after the time, shows an unset Integer as nil, and puts the
  // collection on one line.
  EXPECT_EQ(dump::Dump(a), R"(test.Annotated{
    Name:   "lobby",
    Jobs:   nil,
    Copies: ipp.RangeOfInteger{
        LowerBound: 1,
        UpperBound: 99,
    },
    When:   "2024-03-05T14:07:09-05:00 UTC-5",
    Media:  ipp.Collection{"a": "x", "b": 1},
})");
}

}  // namespace
}  // namespace cv::ipp
