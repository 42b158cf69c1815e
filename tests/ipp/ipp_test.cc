// Records to attributes and back.
#include "ipp/ipp.h"

#include "base/dump.h"

#include <gtest/gtest.h>

#include "hex.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace cv::ipp {
namespace {

using ipptest::Hex;
using ipptest::ToHex;

// The hex of a text.
std::string H(std::string_view s) { return ToHex(Bytes(s.begin(), s.end())); }

// A header of a named attribute: tag, name length, name.
std::string Named(std::string_view tag, std::string_view name) {
  // Writes the tag as given, the name length as two big-endian bytes, then the name: Named("22",
  // "color") gives 22 00 05 followed by the five letters.
  return fmt::format("{} {:02X} {:02X} {}", tag, name.size() >> 8, name.size() & 0xFF, H(name));
}

// A text value with its length.
std::string Str(std::string_view s) {
  // The same two-byte length as in Named, followed by the text, but without a tag.
  return fmt::format("{:02X} {:02X} {}", s.size() >> 8, s.size() & 0xFF, H(s));
}

// Every field type the codec maps, all left out when empty.
struct Everything {
  std::string Charset;
  // A plain bool or int64_t has no empty state, so it is written even when false or zero.
  bool Color = false;
  int64_t Count = 0;
  std::vector<std::string> Formats;
  std::vector<int64_t> Operations;
  std::vector<bool> Flags;
  // Integer and Boolean are empty until given a value, so omit drops them; Filled sets zero and
  // false so that they must still be written.
  Integer Jobs;
  Boolean Accepting;
  RangeOfInteger Copies;
  Resolution Res;
  std::vector<Resolution> Resolutions;
  TextWithLang Info;
  std::vector<TextWithLang> Infos;
  DateTime When;
  std::vector<DateTime> Times;
  std::vector<RangeOfInteger> Ranges;
  std::vector<Integer> Ints;
  std::vector<Boolean> Bools;
  Collection Media;
  // An absent optional is left out, and so is a present but empty value under omit.
  std::optional<std::string> Location;
  std::optional<std::vector<int64_t>> States;
  // Declared without Attr, so the attribute codec ignores it and decoding leaves it as it was.
  std::string NotIpp;
  bool operator==(const Everything&) const = default;

  static constexpr std::string_view kTypeName = "test.Everything";
  template <typename V>
  void Describe(V& v) const {
    using T = ValueTag;
    // kOmitEmpty makes an empty field disappear from the output; without it an empty list or
    // collection is an error.
    const unsigned o = kOmitEmpty;
    v.Field("Charset", "charset", Charset, json::kNone, Attr{"charset", T::kCharset, o});
    v.Field("Color", "color", Color, json::kNone, Attr{"color", T::kBoolean, o});
    v.Field("Count", "count", Count, json::kNone, Attr{"count", T::kInteger, o});
    v.Field("Formats", "formats", Formats, json::kNone, Attr{"formats", T::kMimeMediaType, o});
    v.Field("Operations", "ops", Operations, json::kNone, Attr{"operations", T::kEnum, o});
    v.Field("Flags", "flags", Flags, json::kNone, Attr{"flags", T::kBoolean, o});
    v.Field("Jobs", "jobs", Jobs, json::kNone, Attr{"jobs", T::kInteger, o});
    v.Field("Accepting", "accepting", Accepting, json::kNone, Attr{"accepting", T::kBoolean, o});
    v.Field("Copies", "copies", Copies, json::kNone, Attr{"copies", T::kRangeOfInteger, o});
    v.Field("Res", "res", Res, json::kNone, Attr{"res", T::kResolution, o});
    v.Field("Resolutions", "resolutions", Resolutions, json::kNone,
            Attr{"resolutions", T::kResolution, o});
    v.Field("Info", "info", Info, json::kNone, Attr{"info", T::kTextWithLanguage, o});
    v.Field("Infos", "infos", Infos, json::kNone, Attr{"infos", T::kTextWithLanguage, o});
    v.Field("When", "when", When, json::kNone, Attr{"when", T::kDateTime, o});
    v.Field("Times", "times", Times, json::kNone, Attr{"times", T::kDateTime, o});
    v.Field("Ranges", "ranges", Ranges, json::kNone, Attr{"ranges", T::kRangeOfInteger, o});
    v.Field("Ints", "ints", Ints, json::kNone, Attr{"ints", T::kInteger, o});
    v.Field("Bools", "bools", Bools, json::kNone, Attr{"bools", T::kBoolean, o});
    v.Field("Media", "media", Media, json::kNone, Attr{"media", T::kBegCollection, o});
    v.Field("Location", "location", Location, json::kNone,
            Attr{"location", T::kTextWithoutLanguage, o});
    v.Field("States", "states", States, json::kNone, Attr{"states", T::kEnum, o});
    // No Attr, so this field takes no part in encoding or decoding.
    v.Field("NotIpp", "notIpp", NotIpp);
  }
};

Everything Filled() {
  Everything e;
  e.Charset = "utf-8";
  e.Color = true;
  e.Count = 4294967295;  // the largest 4-byte value; integers are read as unsigned
  // The empty third format is still written and read back: omit applies to the list, not to its
  // members.
  e.Formats = {"application/pdf", "image/urf", ""};
  e.Operations = {2, 4, 11};
  e.Flags = {true, false};
  e.Jobs = Integer(0);
  e.Accepting = Boolean(false);
  e.Copies = {1, 99};
  // Units 3 and 4 are the only values the resolution reader accepts.
  e.Res = {600, 600, Units{3}};
  e.Resolutions = {{300, 300, Units{3}}, {118, 118, Units{4}}};
  e.Info = {"en", "Lobby"};
  e.Infos = {{"de", "Empfang"}, {"", "x"}};
  // The fraction is a whole number of deciseconds, so the decoded time can compare equal.
  e.When = DateTime::FromCivil(2024, 3, 5, 14, 7, 9, 200000000, -18000, "UTC-5");
  e.Times = {DateTime::FromCivil(2024, 1, 2, 0, 0, 0, 0, 37800, "UTC+10:30"),
             DateTime::FromCivil(1999, 12, 31, 23, 59, 59, 0, 0, "UTC+0")};
  e.Ranges = {{0, 1}, {5, 4294967295}};
  e.Ints = {Integer(1), Integer(0)};
  e.Bools = {Boolean(true)};
  // A collection nested in a collection; on the wire its members come out in name order: duplex,
  // media-size, media-type.
  e.Media.Members = {{"media-size", Collection{{{"x-dimension", 21000}, {"y-dimension", 29700}}}},
                     {"media-type", "stationery"},
                     {"duplex", false}};
  e.Location = "Hall 2";
  e.States = std::vector<int64_t>{3};
  return e;
}

TEST(IppTest, RoundTrip) {
  const Everything want = Filled();
  // The result holds the bytes and an error value; on success the bytes end with the end tag 03.
  auto [bytes, err] = AttributeMarshal(want);
  ASSERT_FALSE(err) << err.Message();
  Everything got;
  // NotIpp is seeded before decoding to show the decoder leaves fields without Attr alone.
  got.NotIpp = "kept";
  ByteReader r(bytes);
  const Error uerr = AttributeUnmarshal(r, got);
  ASSERT_FALSE(uerr) << uerr.Message();
  // The end tag is consumed, so nothing is left unread.
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(got.NotIpp, "kept");
  got.NotIpp.clear();
  // The dumps give a readable difference on failure, and the == check compares the records field
  // by field.
  EXPECT_EQ(dump::Dump(got), dump::Dump(want)) << ToHex(bytes);
  EXPECT_TRUE(got == want);
}

TEST(IppTest, EmptyRecordWithOmitEmptyIsOnlyTheEndTag) {
  Everything e;
  e.Location = "";  // present, but its value is empty
  // A present but empty list is left out as well.
  e.States = std::vector<int64_t>{};
  // Only color (tag 22, false) and count (tag 21, zero) are written, then the end tag 03.
  auto [bytes, err] = AttributeMarshal(e);
  ASSERT_FALSE(err) << err.Message();
  // A plain bool and int64_t are never empty.
  EXPECT_EQ(ToHex(bytes),
            Named("22", "color") + " 00 01 00 " + Named("21", "count") + " 00 04 00 00 00 00 03");
}

// A record with a single charset attribute, used to check the exact bytes of one attribute.
struct Charset {
  std::string AttributesCharset;
  static constexpr std::string_view kTypeName = "test.Charset";
  template <typename V>
  void Describe(V& v) const {
    v.Field("AttributesCharset", "attributesCharset", AttributesCharset, json::kNone,
            Attr{"attributes-charset", ValueTag::kCharset});
  }
};

TEST(IppTest, MarshalByteExact) {
  auto [bytes, err] = AttributeMarshal(Charset{"utf-8"});
  ASSERT_FALSE(err);
  // charset is tag 47; attributes-charset has 18 bytes (00 12) and utf-8 has 5 (00 05); the group
  // ends with 03.
  EXPECT_EQ(ToHex(bytes), "47 00 12 " + H("attributes-charset") + " 00 05 " + H("utf-8") + " 03");

  // Apart from color and count, only the fields set below are written; every other field is empty
  // and left out.
  Everything e;
  // In a list of three, the first value carries the attribute name, and the later ones repeat tag
  // 49 with an empty name.
  e.Formats = {"a", "bb", "ccc"};
  e.When = DateTime::FromCivil(2024, 3, 5, 14, 7, 9, 250000000, -5 * 3600, "UTC-5");
  // Inserted b then a, but written a first.
  e.Media.Members = {{"b", 1}, {"a", "x"}};
  auto [b2, err2] = AttributeMarshal(e);
  ASSERT_FALSE(err2) << err2.Message();
  EXPECT_EQ(ToHex(b2), Named("22", "color") + " 00 01 00 " +               //
                           Named("21", "count") + " 00 04 00 00 00 00 " +  //
                           Named("49", "formats") + " 00 01 61 " +         // first value
                           "49 00 00 00 02 62 62 " +                       // additional values
                           "49 00 00 00 03 63 63 63 " +                    //
                           Named("31", "when") + " 00 0B 07 E8 03 05 0E 07 09 02 2D 05 00 " +
                           Named("34", "media") + " 00 00 " +        // begCollection
                           "4A 00 00 00 01 61 44 00 00 00 01 78 " +  // a = "x" first
                           "4A 00 00 00 01 62 21 00 00 00 04 00 00 00 01 " + "37 00 00 00 00 03");
}

struct Trays {
  std::vector<Collection> Trays;
  static constexpr std::string_view kTypeName = "test.Trays";
  template <typename V>
  void Describe(V& v) const {
    // A list of collections is one attribute whose later values are begCollection headers with an
    // empty name.
    v.Field("Trays", "trays", Trays, json::kNone, Attr{"trays", ValueTag::kBegCollection});
  }
};

TEST(IppTest, MarshalListOfCollections) {
  Trays t;
  t.Trays.resize(2);
  t.Trays[0].Members = {{"a", 1}};
  t.Trays[1].Members = {{"b", true}};
  auto [bytes, err] = AttributeMarshal(t);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(ToHex(bytes), Named("34", "trays") + " 00 00 " +                     //
                              "4A 00 00 00 01 61 21 00 00 00 04 00 00 00 01 " +  // a = 1
                              "37 00 00 00 00 " +                                //
                              "34 00 00 00 00 " +                                // next value
                              "4A 00 00 00 01 62 22 00 00 00 01 01 37 00 00 00 00 03");  // b = true
}

// Fields that are written even though they look empty, and optionals.
struct NoOmit {
  std::vector<std::string> Names;
  std::optional<int64_t> Maybe;
  Integer Unset;
  static constexpr std::string_view kTypeName = "test.NoOmit";
  template <typename V>
  void Describe(V& v) const {
    // FromText takes the tag as a one-byte string, here 0x44 as keyword, and the omit flag as
    // text.
    v.Field("Names", "names", Names, json::kNone, Attr::FromText("names", "\x44", "false"));
    // An optional with no value is skipped even without omit.
    v.Field("Maybe", "maybe", Maybe, json::kNone, Attr{"maybe", ValueTag::kInteger});
    // An Integer with no value and no omit is still written, as zero.
    v.Field("Unset", "unset", Unset, json::kNone, Attr{"unset", ValueTag::kInteger});
  }
};

TEST(IppTest, OmitOnlyWhenAskedAndAbsentOptionalsSkipped) {
  // An omit text other than "true" has no effect: the empty list fails.
  auto [b1, e1] = AttributeMarshal(NoOmit{});
  // A failed marshal returns no bytes at all, not a partial encoding.
  EXPECT_EQ(e1.Message(), "empty slice \"Names\" of type \"string\", should be omittable");
  EXPECT_TRUE(b1.empty());

  NoOmit n;
  n.Names = {"x"};
  auto [b2, e2] = AttributeMarshal(n);
  ASSERT_FALSE(e2);
  // Maybe is absent; an unset Integer without omit is written with its value.
  EXPECT_EQ(ToHex(b2),
            Named("44", "names") + " 00 01 78 " + Named("21", "unset") + " 00 04 00 00 00 00 03");
  n.Maybe = 7;
  auto [b3, e3] = AttributeMarshal(n);
  ASSERT_FALSE(e3);
  // Once set, maybe appears as a four-byte integer.
  EXPECT_NE(ToHex(b3).find(Named("21", "maybe") + " 00 04 00 00 00 07"), std::string::npos);
}

// A record used as a field type, which both codecs refuse as an attribute.
struct Nested {
  int64_t X = 0;
  static constexpr std::string_view kTypeName = "test.Nested";
  template <typename V>
  void Describe(V& v) const {
    // No Attr: X is invisible to the attribute codec.
    v.Field("X", "x", X);
  }
};

// One field of type T with the given annotation.
template <typename T>
struct One {
  // Value-initialized, so an empty list, zero, an empty string or an empty collection unless a
  // test passes a value.
  T Value{};
  // The default annotation is keyword with no omit, so an empty value fails; tests pass another
  // Attr to change name, tag or omit.
  Attr A{"value", ValueTag::kKeyword};
  static constexpr std::string_view kTypeName = "test.One";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Value", "value", Value, json::kNone, A);
  }
};

TEST(IppTest, MarshalErrors) {
  // 70000 bytes cannot fit the 65535-byte length field.
  const std::string big(70000, 'x');
  Collection no_value;
  // A member with no value, which the collection writer rejects.
  no_value.Members["m"] = CollectionMember();
  struct Case {
    const char* what;
    Result<Bytes> got;
    std::string want;
  };
  // Messages name the field's kind as slice, map, struct, int16, int64 or float64, and add the
  // field or element type where one is known.
  const Case cases[] = {
      {"not a record", AttributeMarshal(int64_t{5}), "expected struct type, got: int64"},
      {"list not a record", AttributeMarshal(std::vector<int64_t>{}),
       "expected struct type, got: slice"},
      {"empty list", AttributeMarshal(One<std::vector<int64_t>>{}),
       "empty slice \"Value\" of type \"int64\", should be omittable"},
      {"empty list of collections", AttributeMarshal(One<std::vector<Collection>>{}),
       "empty slice \"Value\" of type \"Collection\", should be omittable"},
      {"empty collection", AttributeMarshal(One<Collection>{}),
       "empty map \"Value\", should be omittable"},
      {"member without value", AttributeMarshal(One<Collection>{no_value}),
       "unexpected type in collection map"},
      {"list of records", AttributeMarshal(One<std::vector<Nested>>{{Nested{}}}),
       "unexpected struct field type: slice, with name Nested"},
      {"list of doubles", AttributeMarshal(One<std::vector<double>>{{1.5}}),
       "unexpected struct field type slice"},
      {"double", AttributeMarshal(One<double>{}), "unexpected struct field type float64"},
      {"record", AttributeMarshal(One<Nested>{}), "unexpected struct field type struct"},
      {"int16", AttributeMarshal(One<int16_t>{}), "unexpected struct field type int16"},
      {"long text", AttributeMarshal(One<std::string>{big}), "string length exceeds 65535 bytes"},
      {"long lang", AttributeMarshal(One<TextWithLang>{{big, "x"}}),
       "lang length exceeds 65535 bytes"},
      {"long name", AttributeMarshal(One<bool>{false, Attr{big, ValueTag::kBoolean}}),
       "string length exceeds 65535 bytes"},
      // A broken tag fails the whole record even where the field would be left out.
      {"two-byte tag",
       AttributeMarshal(One<std::string>{"", Attr::FromText("v", "\x44\x44", "true")}),
       "expected a struct tag of type 'value-tag' with 1 byte"},
      {"empty tag", AttributeMarshal(One<std::optional<bool>>{{}, Attr::FromText("v", "")}),
       "expected a struct tag of type 'value-tag' with 1 byte"},
  };
  // Each failure also leaves the byte result empty.
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.err.Message(), c.want) << c.what;
    EXPECT_TRUE(c.got.value.empty()) << c.what;
  }
  // A field with an empty attribute name is no attribute at all, even with a broken tag.
  auto [bytes, err] = AttributeMarshal(One<double>{1.5, Attr::FromText("", "\x44\x44")});
  EXPECT_FALSE(err);
  EXPECT_EQ(ToHex(bytes), "03");
}

// The decoder's target: single values, lists, an optional, and a field without IPP name.
struct Target {
  std::string Name;
  int64_t Count = 0;
  std::vector<std::string> Reasons;
  std::optional<std::vector<int64_t>> States;
  std::optional<std::string> Location;
  Collection Media;
  // A Boolean shows nil in Show until a value is decoded into it.
  Boolean Accepting;
  std::string Ignored;
  static constexpr std::string_view kTypeName = "test.Target";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Name", "name", Name, json::kNone, Attr{"name", ValueTag::kNameWithoutLanguage});
    v.Field("Count", "count", Count, json::kNone, Attr{"count", ValueTag::kInteger});
    v.Field("Reasons", "reasons", Reasons, json::kNone, Attr{"reasons", ValueTag::kKeyword});
    v.Field("States", "states", States, json::kNone, Attr{"states", ValueTag::kEnum});
    v.Field("Location", "location", Location, json::kNone, Attr{"location", ValueTag::kKeyword});
    v.Field("Media", "media", Media, json::kNone, Attr{"media", ValueTag::kBegCollection});
    v.Field("Accepting", "accepting", Accepting, json::kNone,
            Attr{"accepting", ValueTag::kBoolean});
    // An empty attribute name matches nothing, so this field is never filled; an attribute with an
    // empty name counts as another value of the previous one.
    v.Field("Ignored", "ignored", Ignored, json::kNone, Attr{"", ValueTag::kKeyword});
    // A second field of the same name never receives anything: the first one wins.
    v.Field("Shadow", "shadow", Name, json::kNone, Attr{"count", ValueTag::kKeyword});
  }
};

// Puts every decoded field on one line, with nil for absent optionals, so one string comparison
// checks the whole target.
std::string Show(const Target& t) {
  std::string states = "nil";
  if (t.States) {
    states = "[";
    for (size_t i = 0; i < t.States->size(); ++i) {
      states += (i ? " " : "") + std::to_string((*t.States)[i]);
    }
    states += "]";
  }
  std::string reasons;
  for (const auto& r : t.Reasons) reasons += (reasons.empty() ? "" : ",") + r;
  return fmt::format("name={} count={} reasons={} states={} location={} media={} accepting={}",
                     t.Name, t.Count, reasons, states, t.Location.value_or("nil"),
                     t.Media.DumpText(), t.Accepting.DumpText());
}

TEST(IppTest, Unmarshal) {
  // What Show gives when nothing was decoded: name, states and location keep the seeds set for
  // each case.
  const std::string kFresh =
      "name=old count=0 reasons= states=[9] location=old media=ipp.Collection{} accepting=nil";
  struct Case {
    const char* what;
    std::string hex;
    std::string want;  // Show() afterwards, the error after " | " when there is one
  };
  // Attributes are matched to fields by name. The field's type decides how most values are read,
  // so a keyword's four bytes become the integer 256. The with-language tags 35 and 36 give their
  // text part only. A value tagged with an empty name joins the last named attribute. A plain list
  // appends across attributes, while an optional is replaced for each named attribute: states
  // seeded [9], then values 1 and 2, then 5, ends as [5].
  const Case cases[] = {
      {"empty data", "", kFresh},
      {"end tag only, rest unread", "03 FF FF", kFresh},
      {"two values for a single text keep the second",
       Named("42", "name") + Str("a") + " 42 00 00 " + Str("b"),
       "name=b count=0 reasons= states=[9] location=old media=ipp.Collection{} accepting=nil"},
      {"FF FF FF FF is unsigned", Named("21", "count") + " 00 04 FF FF FF FF",
       "name=old count=4294967295 reasons= states=[9] location=old media=ipp.Collection{} "
       "accepting=nil"},
      {"the wire tag is not compared: a keyword into an integer",
       Named("44", "count") + " 00 04 00 00 01 00",
       "name=old count=256 reasons= states=[9] location=old media=ipp.Collection{} accepting=nil"},
      {"lists append, also across attributes of the same name",
       Named("44", "reasons") + Str("a") + " 44 00 00 " + Str("b") + " " + Named("44", "reasons") +
           Str("c"),
       "name=old count=0 reasons=a,b,c states=[9] location=old media=ipp.Collection{} "
       "accepting=nil"},
      {"an optional gets a fresh target per named attribute",
       Named("23", "states") + " 00 01 01 23 00 00 00 01 02 " + Named("23", "states") +
           " 00 01 05 " + Named("44", "location") + Str("new"),
       "name=old count=0 reasons= states=[5] location=new media=ipp.Collection{} accepting=nil"},
      {"undeclared attribute skipped with its additional values",
       Named("44", "other") + Str("x") + " 44 00 00 " + Str("y") + " 44 00 00 " + Str("z") + " " +
           Named("21", "count") + " 00 01 07",
       "name=old count=7 reasons= states=[9] location=old media=ipp.Collection{} accepting=nil"},
      {"an additional value with no current field is skipped", Named("44", "") + Str("x"), kFresh},
      {"out-of-band values leave the field and the current field as they were",
       Named("44", "reasons") + Str("a") + " " + Named("13", "name") + " 00 00 " +
           Named("10", "count") + " 00 00 " + Named("12", "reasons") + " 00 00 44 00 00 " +
           Str("b"),
       "name=old count=0 reasons=a,b states=[9] location=old media=ipp.Collection{} "
       "accepting=nil"},
      {"out-of-band value bytes are skipped",
       Named("13", "name") + " 00 02 FF FF " + Named("21", "count") + " 00 01 02",
       "name=old count=2 reasons= states=[9] location=old media=ipp.Collection{} accepting=nil"},
      {"collection",
       Named("34", "media") + " 00 00 4A 00 00 00 01 61 21 00 00 00 01 05 37 00 00 00 00",
       "name=old count=0 reasons= states=[9] location=old media=ipp.Collection{\"a\": 5} "
       "accepting=nil"},
      // RFC 8010 section 3.9: a 2-byte language length, the language, a 2-byte text length, the
      // text. A text field takes the text alone, never the length bytes and the language.
      {"textWithLanguage into a text is its text",
       Named("35", "name") + " 00 0B 00 02 65 6E 00 05 41 63 6D 65 21",
       "name=Acme! count=0 reasons= states=[9] location=old media=ipp.Collection{} accepting=nil"},
      {"nameWithLanguage into a list of texts, and an empty language",
       Named("36", "reasons") + " 00 05 00 00 00 01 78 " + Named("44", "reasons") + Str("y"),
       "name=old count=0 reasons=x,y states=[9] location=old media=ipp.Collection{} "
       "accepting=nil"},
      {"collection member textWithLanguage",
       Named("34", "media") +
           " 00 00 4A 00 00 00 01 61 35 00 00 00 09 00 02 66 72 00 03 41 42 43 37 00 00 00 00",
       "name=old count=0 reasons= states=[9] location=old media=ipp.Collection{\"a\": \"ABC\"} "
       "accepting=nil"},
      {"Boolean sets its mark", Named("22", "accepting") + " 00 01 00",
       "name=old count=0 reasons= states=[9] location=old media=ipp.Collection{} accepting=false"},
      {"decoding stops at the end tag",
       Named("21", "count") + " 00 01 07 03 " + Named("21", "count") + " 00 01 08",
       "name=old count=7 reasons= states=[9] location=old media=ipp.Collection{} accepting=nil"},
      // Errors: what was stored before them stays.
      {"integer of length 3",
       Named("42", "name") + Str("x") + " " + Named("21", "count") + " 00 03 00 00 01",
       "name=x count=0 reasons= states=[9] location=old media=ipp.Collection{} accepting=nil | "
       "unexpected int length: 3"},
      {"collection value length not zero", Named("34", "media") + " 00 01 00",
       kFresh + " | expected value length in collection to be zero"},
      {"name past the end", "44 00 09 61 62",
       kFresh + " | unexpected string length. Got 2, expected 9"},
      {"textWithLanguage whose language runs past the value",
       Named("35", "name") + " 00 05 00 09 65 6E 00",
       kFresh + " | invalid lang data length in TextWithLanguage"},
      {"textWithLanguage whose text runs past the value",
       Named("35", "name") + " 00 07 00 01 65 00 09 41 42",
       kFresh + " | invalid text data length in TextWithLanguage"},
      {"tag only", "44", kFresh + " | end of data"},
      {"no value length", Named("44", "name"), kFresh + " | end of data"},
      {"half a value length", Named("44", "name") + " 00", kFresh + " | unexpected end of data"},
      {"value missing", Named("44", "name") + " 00 03", kFresh + " | end of data"},
      {"skipped value short", Named("44", "other") + " 00 03 61",
       kFresh + " | unexpected string length. Got 1, expected 3"},
      {"out-of-band cut short", "13 00", kFresh + " | unexpected end of data"},
      {"collection without end", Named("34", "media") + " 00 00 4A 00 00 00 01 61",
       kFresh + " | end of data"},
  };
  // Each case decodes into a freshly seeded target, so any field the data did not reach shows its
  // seed.
  for (const Case& c : cases) {
    Target t;
    t.Name = "old";
    t.States = std::vector<int64_t>{9};
    t.Location = "old";
    const Bytes data = Hex(c.hex);
    ByteReader r(data);
    const Error err = AttributeUnmarshal(r, t);
    std::string got = Show(t);
    if (err) got += " | " + err.Message();
    EXPECT_EQ(got, c.want) << c.what;
    // Even on error the reader stays within the data.
    EXPECT_LE(r.Offset(), data.size());
  }
}

TEST(IppTest, UnmarshalStopsAfterTheEndTag) {
  const Bytes data = Hex(Named("21", "count") + " 00 01 07 03 AA BB");
  Target t;
  ByteReader r(data);
  ASSERT_FALSE(AttributeUnmarshal(r, t));
  // The end tag 03 is consumed and decoding stops there, leaving AA BB for the caller.
  EXPECT_EQ(r.Offset(), data.size() - 2);
}

TEST(IppTest, TwoGroupsIntoOneRecord) {
  // Later single values replace earlier ones, list values are appended.
  Target t;
  // Here the bytes are passed directly, without a separate reader.
  ASSERT_FALSE(AttributeUnmarshal(
      Hex(Named("42", "name") + Str("first") + " " + Named("44", "reasons") + Str("a")), t));
  ASSERT_FALSE(AttributeUnmarshal(
      Hex(Named("42", "name") + Str("second") + " " + Named("44", "reasons") + Str("b")), t));
  EXPECT_EQ(t.Name, "second");
  EXPECT_EQ(t.Reasons, (std::vector<std::string>{"a", "b"}));
}

TEST(IppTest, UnmarshalErrorsOfTheTarget) {
  struct Case {
    const char* what;
    Error got;
    std::string want;
  };
  // One valid keyword attribute named value, so every error comes from the target type and not
  // from the data.
  const Bytes one_value = Hex(Named("44", "value") + " 00 00");
  std::vector<int64_t> list;
  One<double> d;
  One<std::vector<Collection>> collections;
  One<std::vector<Nested>> records;
  One<std::optional<int16_t>> narrow;
  One<Nested> record;
  // Unlike the encoder, which writes a list of collections, the decoder rejects it as a target,
  // and it rejects an optional int16 as well.
  const Case cases[] = {
      {"not a record", AttributeUnmarshal(one_value, list),
       "expected to unmarshal a struct type. Got: slice"},
      {"double", AttributeUnmarshal(one_value, d),
       "unexpected struct field type: float64, with name float64"},
      {"list of collections", AttributeUnmarshal(one_value, collections),
       "unexpected struct field type: slice, with name Collection"},
      {"list of records", AttributeUnmarshal(one_value, records),
       "unexpected struct field type: slice, with name Nested"},
      {"optional int16", AttributeUnmarshal(one_value, narrow),
       "unexpected struct field type: int16, with name int16"},
      {"record", AttributeUnmarshal(one_value, record),
       "unexpected struct field type: struct, with name Nested"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got.Message(), c.want) << c.what;
}

// Every cut of a valid encoding decodes or fails cleanly, within its bytes.
TEST(IppTest, GrindEveryPrefix) {
  auto [bytes, err] = AttributeMarshal(Filled());
  ASSERT_FALSE(err);
  for (size_t n = 0; n <= bytes.size(); ++n) {
    // A prefix of n bytes, from nothing up to the whole encoding.
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    Everything e;
    ByteReader r(cut);
    (void)AttributeUnmarshal(r, e);
    EXPECT_LE(r.Offset(), cut.size());
  }
}

}  // namespace
}  // namespace cv::ipp
