/*
 * Checks JSON output for records described through Describe, where Field's second name is the key
 * and json::kOmitEmpty or json::kJsonSkip change what is written. Covers MarshalIndent on a nested
 * record, QuoteString escaping, number text from Writer::Double and the compact Writer form.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cv {
namespace {

struct Inner {
  std::string Name;
  bool Disabled = false;
  static constexpr std::string_view kTypeName = "test.Inner";
  template <typename V>
  void Describe(V& v) const {
    // With kOmitEmpty the empty Name of Present is left out, leaving only "disabled".
    v.Field("Name", "name", Name, json::kOmitEmpty);
    v.Field("Disabled", "disabled", Disabled);
  }
};

struct Outer {
  std::string Text;
  int64_t Count = 0;
  uint64_t Big = 0;
  double Ratio = 0;
  std::optional<Inner> Present;
  std::optional<Inner> Absent;
  // Unset and marked kOmitEmpty, Omitted is dropped, while the unset Absent is written as null.
  std::optional<Inner> Omitted;
  std::optional<std::vector<std::string>> NeverFilled;
  std::vector<int> Empty;
  std::vector<Inner> Items;
  // kJsonSkip keeps Secret out of the JSON even though it is set.
  std::string Secret;
  static constexpr std::string_view kTypeName = "test.Outer";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Text", "text", Text);
    v.Field("Count", "count", Count);
    v.Field("Big", "big", Big);
    v.Field("Ratio", "ratio", Ratio);
    v.Field("Present", "present", Present);
    v.Field("Absent", "absent", Absent);
    v.Field("Omitted", "omitted", Omitted, json::kOmitEmpty);
    v.Field("NeverFilled", "neverFilled", NeverFilled);
    v.Field("Empty", "empty", Empty);
    v.Field("Items", "items", Items);
    v.Field("Secret", "secret", Secret, json::kJsonSkip);
  }
};

TEST(JsonTest, RecordInDeclarationOrderWithOutputRules) {
  Outer o;
  o.Text = "<a & b>";
  o.Count = -3;
  // The largest uint64_t is written in full, with all its digits.
  o.Big = 18446744073709551615u;
  o.Ratio = 1.5;
  o.Present = Inner{"", true};
  o.Items = {Inner{"x", false}};
  o.Secret = "hidden";
  EXPECT_EQ(*json::MarshalIndent(o), R"({
  "text": "\u003ca \u0026 b\u003e",
  "count": -3,
  "big": 18446744073709551615,
  "ratio": 1.5,
  "present": {
    "disabled": true
  },
  "absent": null,
  "neverFilled": null,
  "empty": [],
  "items": [
    {
      "name": "x",
      "disabled": false
    }
  ]
})");
}

TEST(JsonTest, StringEscapes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"quote\" back\\", R"("quote\" back\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xe2\x80\x99", "\"caf\xc3\xa9 \xe2\x80\x99\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"bad\xff\xc3", R"("bad\ufffd\ufffd")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::QuoteString(c.in), c.want) << c.in;
}

TEST(JsonTest, Numbers) {
  struct Case {
    double in;
    std::string want;
  };
  // Unlike the dump, exponents carry no padding zero ("1e-7"), and 0.000001 stays in plain form.
  const Case cases[] = {{0, "0"},       {100, "100"},           {0.1, "0.1"},
                        {-2.5, "-2.5"}, {1e21, "1e+21"},        {1e20, "100000000000000000000"},
                        {1e-7, "1e-7"}, {0.000001, "0.000001"}, {123456.789, "123456.789"}};
  for (const Case& c : cases) {
    json::Writer w;
    w.Double(c.in);
    EXPECT_EQ(w.Text(), c.want) << c.in;
  }
  json::Writer w;
  // NaN has no JSON form, so the writer reports Failed.
  w.Double(std::nan(""));
  EXPECT_TRUE(w.Failed());
}

TEST(JsonTest, CompactAndEmptyContainers) {
  // An indent of 0 gives compact output with no spaces or line breaks; empty containers still
  // print as [] and {}.
  json::Writer w(0);
  w.BeginObject();
  w.Key("a");
  w.BeginArray();
  w.EndArray();
  w.Key("b");
  w.BeginObject();
  w.EndObject();
  w.Key("c");
  w.Int(1);
  w.EndObject();
  EXPECT_EQ(w.Text(), R"({"a":[],"b":{},"c":1})");
}

}  // namespace
}  // namespace cv
