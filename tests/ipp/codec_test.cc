// The wire readers and writers of single values.
#include "ipp/codec.h"

#include <gtest/gtest.h>

#include "hex.h"

#include <functional>
#include <string>

#include <fmt/format.h>

namespace cv::ipp::detail {
namespace {

using ipptest::Hex;
using ipptest::ToHex;

// Runs a writer on an empty buffer and returns what it wrote as upper-case hex pairs separated by
// spaces.
template <typename F>
std::string Written(F write) {
  Bytes out;
  write(out);
  return ToHex(out);
}

// Runs a reader on the bytes and gives its result as text, or "error: " and its message.
using ReadFn = std::function<std::string(ByteReader&)>;

// consumed receives the reader's offset even when the reader threw, so tests can check it never
// moved past the data.
std::string RunReader(const ReadFn& read, std::string_view hex, size_t* consumed = nullptr) {
  const Bytes data = Hex(hex);
  ByteReader r(data);
  std::string out;
  try {
    out = read(r);
  } catch (const CodecError& e) {
    out = "error: " + e.Err().Message();
  }
  if (consumed) *consumed = r.Offset();
  return out;
}

TEST(IppCodecTest, Writers) {
  EXPECT_EQ(Written([](Bytes& o) { writeString(o, "utf-8"); }), "00 05 75 74 66 2D 38");
  EXPECT_EQ(Written([](Bytes& o) { writeString(o, ""); }), "00 00");
  // writeInteger keeps only the low four bytes: 0x0102030405 comes out as 02 03 04 05 after the
  // length 00 04.
  EXPECT_EQ(Written([](Bytes& o) { writeInteger(o, 0x0102030405LL); }), "00 04 02 03 04 05");
  // -1 becomes four FF bytes in two's complement.
  EXPECT_EQ(Written([](Bytes& o) { writeInteger(o, -1); }), "00 04 FF FF FF FF");
  EXPECT_EQ(Written([](Bytes& o) { writeBool(o, true); }), "00 01 01");
  EXPECT_EQ(Written([](Bytes& o) { writeBool(o, false); }), "00 01 00");
  EXPECT_EQ(Written([](Bytes& o) {
              // A range is two four-byte integers, so its length is 8.
              writeRangeOfInteger(o, {1, -1});
            }),
            "00 08 00 00 00 01 FF FF FF FF");
  EXPECT_EQ(Written([](Bytes& o) {
              // 600 is 0x258 and 1200 is 0x4B0, each four bytes, then one units byte: length 9.
              writeResolution(o, {600, 1200, Units{4}});
            }),
            "00 09 00 00 02 58 00 00 04 B0 04");
  EXPECT_EQ(Written([](Bytes& o) {
              // Language and text each carry their own two-byte length inside the outer one: 2 + 2
              // + 2 + 2 = 8.
              writeTextWithLang(o, {"en", "Hi"});
            }),
            "00 08 00 02 65 6E 00 02 48 69");
  // Empty parts still keep their two length fields, giving an outer length of 4.
  EXPECT_EQ(Written([](Bytes& o) { writeTextWithLang(o, {"", ""}); }), "00 04 00 00 00 00");
}

TEST(IppCodecTest, WriteTimeUsesTheZonesClock) {
  // Year 2024 is 07 E8, then month, day, hour, minute and second, then 250000000 ns as 2
  // deciseconds. The sign '-' (2D) follows, then the offset as 5 hours and 0 minutes: 11 bytes in
  // all.
  const auto t = DateTime::FromCivil(2024, 3, 5, 14, 7, 9, 250000000, -5 * 3600, "UTC-5");
  EXPECT_EQ(Written([&](Bytes& o) { writeTime(o, t); }), "00 0B 07 E8 03 05 0E 07 09 02 2D 05 00");
  // 37800 seconds is +10:30, written 2B 0A 1E; 999999999 ns gives 9 deciseconds, so the fraction
  // is cut, not rounded.
  const auto east = DateTime::FromCivil(2024, 1, 2, 0, 30, 0, 999999999, 37800, "UTC+10:30");
  EXPECT_EQ(Written([&](Bytes& o) { writeTime(o, east); }),
            "00 0B 07 E8 01 02 00 1E 00 09 2B 0A 1E");
  // Unix time 0 is written as 1970 (07 B2) with a plus sign and zero offset.
  EXPECT_EQ(Written([&](Bytes& o) { writeTime(o, DateTime::FromUnix(0, 0)); }),
            "00 0B 07 B2 01 01 00 00 00 00 2B 00 00");
}

TEST(IppCodecTest, WritersRefuseWhatDoesNotFitSixteenBits) {
  // The two-byte length field holds at most kMaxLength, so one byte more must fail.
  const std::string big(kMaxLength + 1, 'x');
  const std::string fits(kMaxLength, 'x');
  struct Case {
    std::function<void(Bytes&)> write;
    std::string want;
  };
  const Case cases[] = {
      {[&](Bytes& o) { writeString(o, big); }, "string length exceeds 65535 bytes"},
      {[&](Bytes& o) {
         writeTextWithLang(o, {big, ""});
       },
       "lang length exceeds 65535 bytes"},
      {[&](Bytes& o) {
         writeTextWithLang(o, {"", big});
       },
       "text length exceeds 65535 bytes"},
      {[&](Bytes& o) {
         // Language and text each fit on their own, but with the four inner length bytes their sum
         // exceeds the outer two-byte length.
         writeTextWithLang(o, {"en", fits});
       },
       "text with language length exceeds 65535 bytes"},
  };
  for (const Case& c : cases) {
    Bytes out;
    try {
      c.write(out);
      // Reaching this line means the writer accepted an oversized value.
      ADD_FAILURE() << "no error, want " << c.want;
    } catch (const CodecError& e) {
      EXPECT_EQ(e.Err().Message(), c.want);
    }
  }
  Bytes out;
  writeString(out, fits);
  // Exactly kMaxLength is accepted: two length bytes plus the value.
  EXPECT_EQ(out.size(), kMaxLength + 2);
}

TEST(IppCodecTest, WriteCollectionSortsMembers) {
  Collection inner;
  inner.Members = {{"z", true}};
  Collection c;
  c.Members = {{"b", 1}, {"a", "x"}, {"c", inner}};
  // Members are written in name order a, b, c whatever the insertion order. Each starts with
  // memberAttrName 4A, an empty name and the member name as value, then the value's own tag with
  // an empty name. Each collection, nested or outer, ends with 37 and two zero lengths.
  EXPECT_EQ(Written([&](Bytes& o) { writeCollection(o, c); }),
            "4A 00 00 00 01 61 44 00 00 00 01 78 "           // a = "x"
            "4A 00 00 00 01 62 21 00 00 00 04 00 00 00 01 "  // b = 1
            "4A 00 00 00 01 63 34 00 00 00 00 "              // c = {
            "4A 00 00 00 01 7A 22 00 00 00 01 01 "           //   z = true
            "37 00 00 00 00 "                                // }
            "37 00 00 00 00");
  Collection bad;
  // A member created without a value cannot be encoded, so writing throws.
  bad.Members["x"] = CollectionMember();
  Bytes out;
  EXPECT_THROW(writeCollection(out, bad), CodecError);
}

TEST(IppCodecTest, Readers) {
  const ReadFn str4 = [](ByteReader& r) { return readString(r, 4); };
  const ReadFn str0 = [](ByteReader& r) { return "[" + readString(r, 0) + "]"; };
  // Length 0 reads false without consuming anything; length 1 reads one byte, and any nonzero byte
  // is true; other lengths fail.
  auto boolean = [](size_t n) {
    return ReadFn([n](ByteReader& r) { return std::string(readBool(r, n) ? "true" : "false"); });
  };
  // Lengths 0, 1, 2 and 4 are read as unsigned big-endian, so FF FE is 65534 and FF FF FF FF is
  // 4294967295; 3 and 8 fail.
  auto integer = [](size_t n) {
    return ReadFn([n](ByteReader& r) { return std::to_string(readInteger(r, n)); });
  };
  // Both bounds are read unsigned, so FF FF FF FF gives 4294967295 rather than -1.
  auto range = [](size_t n) {
    return ReadFn([n](ByteReader& r) { return readRangeOfInteger(r, n).String(); });
  };
  // Here the four-byte values come out signed: FF FF FF FF prints as -1. Units must be 3 or 4, and
  // 3 prints as dpi.
  auto resolution = [](size_t n) {
    return ReadFn([n](ByteReader& r) { return readResolution(r, n).String(); });
  };
  // Within n bytes come a two-byte language length, the language, a two-byte text length and the
  // text, and they must fill n exactly. n must be more than 4.
  auto text = [](size_t n) {
    return ReadFn([n](ByteReader& r) {
      const TextWithLang t = readTextWithLang(r, n);
      return t.Lang + "|" + t.Text;
    });
  };
  // readName reads its own two-byte length and then that many bytes, taking no length argument.
  const ReadFn name = [](ByteReader& r) { return readName(r); };
  // Reads a two-byte length and accepts only zero.
  const ReadFn zero = [](ByteReader& r) {
    readZeroLength(r);
    return std::string("ok");
  };
  struct Case {
    const char* what;
    ReadFn read;
    std::string hex;
    std::string want;
  };
  // Running out of data gives two messages: end of data when nothing is left, unexpected end of
  // data when some bytes remain but too few. Fixed-size readers wrap either one in failed to read
  // N bytes of data.
  const Case cases[] = {
      {"string", str4, "61 62 63 64 65", "abcd"},
      {"string empty", str0, "", "[]"},
      {"string short", str4, "61 62", "error: unexpected string length. Got 2, expected 4"},
      {"string none left", str4, "", "error: end of data"},
      {"bool 0", boolean(0), "", "false"},
      {"bool nonzero", boolean(1), "02", "true"},
      {"bool zero", boolean(1), "00", "false"},
      {"bool length 2", boolean(2), "00 01", "error: unexpected int length: 2"},
      {"bool none left", boolean(1), "", "error: end of data"},
      {"int 0", integer(0), "", "0"},
      {"int 1", integer(1), "FF", "255"},
      {"int 2", integer(2), "FF FE", "65534"},
      {"int 4 unsigned", integer(4), "FF FF FF FF", "4294967295"},
      {"int 3", integer(3), "00 00 01", "error: unexpected int length: 3"},
      {"int 8", integer(8), "", "error: unexpected int length: 8"},
      {"int short", integer(4), "00 01", "error: unexpected end of data"},
      {"range", range(8), "00 00 00 01 FF FF FF FF", "1-4294967295"},
      {"range 7", range(7), "00 00 00 01 00 00 00",
       "error: range Of integer data length, must be 8 bytes. Got 7 bytes"},
      {"range short", range(8), "00 00 00 01",
       "error: failed to read 8 bytes of data: unexpected end of data"},
      {"range none left", range(8), "", "error: failed to read 8 bytes of data: end of data"},
      {"resolution", resolution(9), "00 00 02 58 FF FF FF FF 03", "600x-1dpi"},
      {"resolution units 5", resolution(9), "00 00 02 58 00 00 02 58 05",
       "error: units value must be 3 or 4"},
      {"resolution 8", resolution(8), "",
       "error: resolution data length, must be 9 bytes. Got 8 bytes"},
      {"text", text(9), "00 02 65 6E 00 03 61 62 63", "en|abc"},
      {"text empty parts", text(5), "00 00 00 00 FF", "error: invalid data in TextWithLanguage"},
      {"text 4", text(4), "00 00 00 00",
       "error: text with length data size, must be greater than 4 bytes. Got 4 bytes"},
      {"text lang too long", text(6), "00 05 61 62 63 64",
       "error: invalid lang data length in TextWithLanguage"},
      {"text no room for text length", text(6), "00 03 61 62 63 00",
       "error: invalid text length in TextWithLanguage"},
      {"text no room for text length 2", text(5), "00 02 61 62 00",
       "error: invalid text length in TextWithLanguage"},
      {"text length past value", text(8), "00 01 61 00 04 62 63 00",
       "error: invalid text data length in TextWithLanguage"},
      // Lengths add up to one byte less than L.
      {"text one spare byte", text(9), "00 02 65 6E 00 02 61 62 00",
       "error: invalid data in TextWithLanguage"},
      {"text short", text(9), "00 02 65",
       "error: failed to read 9 bytes of data: unexpected end of data"},
      {"name", name, "00 03 61 62 63", "abc"},
      {"name past end", name, "00 05 61 62", "error: unexpected string length. Got 2, expected 5"},
      {"name without length", name, "00", "error: unexpected end of data"},
      {"zero length", zero, "00 00", "ok"},
      {"nonzero length", zero, "00 01", "error: expected zero length"},
  };
  for (const Case& c : cases) {
    size_t consumed = 0;
    EXPECT_EQ(RunReader(c.read, c.hex, &consumed), c.want) << c.what;
    // Whatever the outcome, the reader's offset stays within the data.
    EXPECT_LE(consumed, Hex(c.hex).size()) << c.what;
  }
}

TEST(IppCodecTest, ReadTime) {
  struct Case {
    size_t length;
    std::string hex;
    std::string want;  // RFC 3339, zone name, offset; or the error
  };
  // A nine-byte value has no offset and is read as UTC; deciseconds print as the fraction, .2 or
  // .9. A zero offset prints Z, and its name keeps the sign, UTC-0. A whole-hour offset is named
  // without minutes, UTC+10. In the rollover case month 13 becomes January of the next year, day
  // 32 becomes February 1, and hour 24 moves on to the 2nd. Minute 60, second 60 and 10
  // deciseconds each carry one, giving 01:01:01.
  const Case cases[] = {
      {11, "07 E8 03 05 0E 07 09 02 2D 05 00", "2024-03-05T14:07:09.2-05:00 UTC-5 -18000"},
      {11, "07 E8 01 02 00 00 00 00 2B 0A 1E", "2024-01-02T00:00:00+10:30 UTC+10:30 37800"},
      {11, "07 E8 01 02 00 00 00 00 2B 0A 00", "2024-01-02T00:00:00+10:00 UTC+10 36000"},
      {11, "07 E8 01 02 00 00 00 00 2D 00 00", "2024-01-02T00:00:00Z UTC-0 0"},
      {9, "07 E8 01 02 03 04 05 09 2B", "2024-01-02T03:04:05.9Z UTC 0"},
      // Out-of-range fields roll over into the next unit.
      {9, "07 E8 0D 20 18 3C 3C 0A 00", "2025-02-02T01:01:01Z UTC 0"},
      {11, "07 E8 01 02 00 00 00 00 3D 01 00", "error: invalid data format"},
      {10, "07 E8 01 02 00 00 00 00 00 00",
       "error: time data length, must be 9 or 11 bytes. Got 10 bytes"},
      {11, "07 E8 01", "error: failed to read 11 bytes of data: unexpected end of data"},
  };
  for (const Case& c : cases) {
    const size_t n = c.length;
    const ReadFn read = [n](ByteReader& r) {
      const DateTime t = readTime(r, n);
      return fmt::format("{} {} {}", t.String(), t.ZoneName(), t.Offset());
    };
    EXPECT_EQ(RunReader(read, c.hex), c.want) << c.hex;
  }
}

TEST(IppCodecTest, ReadTimeRoundTripsWriteTime) {
  // 200000000 ns is a whole number of deciseconds, the only precision the format keeps, so the
  // value read back can equal the original.
  const auto t = DateTime::FromCivil(2024, 3, 5, 14, 7, 9, 200000000, 37800, "UTC+10:30");
  Bytes out;
  writeTime(out, t);
  ByteReader r(out);
  // readTime takes the value length as an argument, so the two-byte length is read first.
  const size_t n = readLength(r);
  EXPECT_EQ(readTime(r, n), t);
}

TEST(IppCodecTest, ReadCollection) {
  // After begCollection's empty name and value: members of every kept kind, one replaced, an
  // unknown member tag skipped, a nested collection, then the end.
  const Bytes data =
      Hex("4A 0000 0001 61  21 0000 0004 FFFFFFFF "          // a = 4294967295 (integer)
          "4A 0000 0001 62  23 0000 0001 05 "                // b = 5 (enum)
          "4A 0000 0001 63  22 0000 0001 01 "                // c = true
          "4A 0000 0001 64  41 0000 0001 78 "                // d = "x" (text)
          "4A 0000 0001 65  42 0000 0001 79 "                // e = "y" (name)
          "4A 0000 0001 66  47 0000 0005 7574662D38 "        // f = "utf-8" (charset)
          "4A 0000 0001 61  44 0000 0001 7A "                // a again: replaced by "z" (keyword)
          "4A 0000 0001 67  33 0000 0008 0000000100000002 "  // g: a range, not kept: skipped
          "4A 0000 0001 68  34 0000 0000 "                   // h = {
          "4A 0000 0001 69  21 0000 0001 07 "                //   i = 7
          "37 0000 0000 "                                    // }
          "37 0000 0000 FF");
  // readCollection begins after the begCollection header and stops right after its matching end,
  // leaving the trailing FF unread.
  ByteReader r(data);
  Collection c = readCollection(r);
  EXPECT_EQ(r.Remaining(), 1u);
  Collection h;
  h.Members = {{"i", 7}};
  Collection want;
  // a holds the later keyword, the range member g is absent, and both enum b and integer i come
  // back as plain numbers.
  want.Members = {{"a", "z"}, {"b", 5},       {"c", true}, {"d", "x"},
                  {"e", "y"}, {"f", "utf-8"}, {"h", h}};
  EXPECT_EQ(c, want) << c.DumpText();
}

TEST(IppCodecTest, ReadCollectionErrors) {
  const ReadFn read = [](ByteReader& r) { return readCollection(r).DumpText(); };
  std::string deep;
  // One nested begCollection more than kMaxCollectionDepth allows, reported as 32 levels before
  // any end is reached.
  for (int i = 0; i <= kMaxCollectionDepth; ++i) deep += "34 0000 0000 ";
  struct Case {
    std::string hex;
    std::string want;
  };
  // A member name must carry an empty attribute name, and begCollection and endCollection must
  // have zero value length. Errors from the value readers pass through unchanged.
  const Case cases[] = {
      {"", "error: end of data"},
      {"4A 0000 0001 61", "error: end of data"},
      {"4A 0001 00 0001 61", "error: expected zero length"},
      {"21 0000 0003 000001", "error: unexpected int length: 3"},
      {"34 0000 0001", "error: expected zero length"},
      {"37 0000 0001", "error: expected zero length"},
      {"37 00", "error: unexpected end of data"},
      {deep, "error: collection nesting exceeds 32 levels"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunReader(read, c.hex), c.want) << c.hex;
}

}  // namespace
}  // namespace cv::ipp::detail
