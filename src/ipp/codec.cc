// The wire form of single IPP values (RFC 8010): big-endian lengths and numbers, written and read
// byte by byte so that the layout does not depend on the host.
#include "ipp/codec.h"

#include <fmt/format.h>

#include <cstdlib>

namespace cv::ipp {

// ErrEndOfData is used when nothing was left to read; ErrUnexpectedEndOfData when some bytes
// remained, but too few.
Error ErrEndOfData() { return Error::New("end of data"); }
Error ErrUnexpectedEndOfData() { return Error::New("unexpected end of data"); }

namespace detail {

namespace {

// The tags as raw bytes, for writeByte and for the comparisons.
constexpr uint8_t kMemberAttrName = static_cast<uint8_t>(ValueTag::kMemberAttrName);
constexpr uint8_t kEndCollection = static_cast<uint8_t>(ValueTag::kEndCollection);
constexpr uint8_t kBegCollection = static_cast<uint8_t>(ValueTag::kBegCollection);

// Big-endian: 0x01020304 is written as 01 02 03 04.
void writeU32(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

uint32_t U32(std::span<const uint8_t> b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// The caller passes at least two bytes.
uint16_t U16(std::span<const uint8_t> b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }

// readTime, readResolution, readRangeOfInteger and readTextWithLang read their whole value at once.
std::span<const uint8_t> readValue(ByteReader& r, size_t length) {
  // Remaining is checked before Read, so a short value fails with a message that names the
  // expected length.
  if (r.Remaining() < length) {
    const Error inner = r.AtEnd() ? ErrEndOfData() : ErrUnexpectedEndOfData();
    Fail(fmt::format("failed to read {} bytes of data: {}", length, inner.Message()));
  }
  return r.Read(length);
}

// A two-byte length and a value of that length, written by the writers of plain texts.
void writeEmpty(Bytes& out) { writeLength(out, 0); }

}  // namespace

// Errors leave the codec as a thrown CodecError, so callers of the readers and writers must catch
// it.
void Fail(std::string message) { throw CodecError(Error::New(std::move(message))); }
void Fail(const Error& err) { throw CodecError(err); }

void writeByte(Bytes& out, uint8_t b) { out.push_back(b); }

// Only the low 16 bits are written.
void writeLength(Bytes& out, size_t n) {
  // Callers check n against kMaxLength first.
  out.push_back(static_cast<uint8_t>(n >> 8));
  out.push_back(static_cast<uint8_t>(n));
}

void writeString(Bytes& out, std::string_view s) {
  // A string that is too long fails before any byte of it is written.
  if (s.size() > kMaxLength) Fail(fmt::format("string length exceeds {} bytes", kMaxLength));
  writeLength(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}

// Only the low 32 bits are kept: -1 is written as FF FF FF FF.
void writeInteger(Bytes& out, int64_t v) {
  writeLength(out, 4);
  writeU32(out, static_cast<uint32_t>(v));
}

void writeBool(Bytes& out, bool v) {
  writeLength(out, 1);
  out.push_back(v ? 1 : 0);
}

// Eight bytes: the lower bound, then the upper bound.
void writeRangeOfInteger(Bytes& out, const RangeOfInteger& r) {
  writeLength(out, 8);
  writeU32(out, static_cast<uint32_t>(r.LowerBound));
  writeU32(out, static_cast<uint32_t>(r.UpperBound));
}

// Nine bytes: x, y, then the units byte.
void writeResolution(Bytes& out, const Resolution& r) {
  writeLength(out, 9);
  writeU32(out, static_cast<uint32_t>(r.XRes));
  writeU32(out, static_cast<uint32_t>(r.YRes));
  out.push_back(r.Units.Code);
}

// DateAndTime of RFC 2579, from the time's clock fields in its own zone.
void writeTime(Bytes& out, const DateTime& t) {
  // Eleven bytes: two-byte year, month, day, hour, minute, second, tenths of a second, sign,
  // offset hours, offset minutes. An offset of -19800 s gives '-', 5, 30. A nanosecond value of
  // 250000000 gives 2.
  const DateTime::Civil c = t.Clock();
  const int32_t offset = t.Offset();
  const int32_t abs = std::abs(offset);
  writeLength(out, 11);
  out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(c.year) >> 8));
  out.push_back(static_cast<uint8_t>(c.year));
  out.push_back(static_cast<uint8_t>(c.month));
  out.push_back(static_cast<uint8_t>(c.day));
  out.push_back(static_cast<uint8_t>(c.hour));
  out.push_back(static_cast<uint8_t>(c.minute));
  out.push_back(static_cast<uint8_t>(c.second));
  out.push_back(static_cast<uint8_t>(c.nanosecond / 100000000));
  out.push_back(offset < 0 ? '-' : '+');
  out.push_back(static_cast<uint8_t>(abs / 3600));
  out.push_back(static_cast<uint8_t>(abs % 3600 / 60));
}

// The outer length counts both strings and their two 2-byte length fields. "en" and "hi" give 00
// 08, 00 02 'e' 'n', 00 02 'h' 'i'. It is checked against kMaxLength before anything is written,
// so the outer length fits.
void writeTextWithLang(Bytes& out, const TextWithLang& t) {
  if (t.Lang.size() > kMaxLength) Fail(fmt::format("lang length exceeds {} bytes", kMaxLength));
  if (t.Text.size() > kMaxLength) Fail(fmt::format("text length exceeds {} bytes", kMaxLength));
  const size_t total = t.Lang.size() + t.Text.size() + 4;
  if (total > kMaxLength) {
    Fail(fmt::format("text with language length exceeds {} bytes", kMaxLength));
  }
  writeLength(out, total);
  writeString(out, t.Lang);
  writeString(out, t.Text);
}

// Each member is written as a memberAttrName tag with an empty name and the member name as its
// value, then the value's tag with an empty name. A nested collection is a begCollection tag with
// an empty name and an empty value, followed by its members. Every collection ends with an
// endCollection tag, an empty name and an empty value. Integers go out as integer, booleans as
// boolean and strings as keyword.
void writeCollection(Bytes& out, const Collection& c) {
  // The map keeps member names in ascending byte order already.
  for (const auto& [name, member] : c.Members) {
    writeByte(out, kMemberAttrName);
    writeEmpty(out);
    writeString(out, name);
    if (const auto* i = std::get_if<int64_t>(&member.Value)) {
      writeByte(out, static_cast<uint8_t>(ValueTag::kInteger));
      writeEmpty(out);
      writeInteger(out, *i);
    } else if (const auto* b = std::get_if<bool>(&member.Value)) {
      writeByte(out, static_cast<uint8_t>(ValueTag::kBoolean));
      writeEmpty(out);
      writeBool(out, *b);
    } else if (const auto* n = std::get_if<Collection>(&member.Value)) {
      writeByte(out, kBegCollection);
      writeEmpty(out);
      writeEmpty(out);
      writeCollection(out, *n);
    } else if (const auto* s = std::get_if<std::string>(&member.Value)) {
      writeByte(out, static_cast<uint8_t>(ValueTag::kKeyword));
      writeEmpty(out);
      writeString(out, *s);
    } else {
      Fail("unexpected type in collection map");
    }
  }
  writeByte(out, kEndCollection);
  writeEmpty(out);
  writeEmpty(out);
}

// Returns nullopt at the end of data instead of failing, so the caller decides whether an end is
// allowed there.
std::optional<uint8_t> readTag(ByteReader& r) {
  auto b = r.Read(1);
  if (b.empty()) return std::nullopt;
  return b[0];
}

std::span<const uint8_t> readFull(ByteReader& r, size_t n) {
  if (r.Remaining() < n) Fail(r.AtEnd() ? ErrEndOfData() : ErrUnexpectedEndOfData());
  return r.Read(n);
}

uint16_t readLength(ByteReader& r) { return U16(readFull(r, 2)); }

// Length 0 returns "" without reading. A read that gets no bytes is an end of data; a partial read
// reports both lengths.
std::string readString(ByteReader& r, size_t length) {
  if (length == 0) return {};
  auto b = r.Read(length);
  if (b.empty()) Fail(ErrEndOfData());
  if (b.size() < length) {
    Fail(fmt::format("unexpected string length. Got {}, expected {}", b.size(), length));
  }
  return std::string(b.begin(), b.end());
}

// Length 0 reads false and consumes nothing.
bool readBool(ByteReader& r, size_t length) {
  switch (length) {
    case 0:
      return false;
    case 1:
      return readFull(r, 1)[0] != 0;
    default:
      Fail(fmt::format("unexpected int length: {}", length));
  }
}

// Lengths 0, 1, 2 and 4 are accepted; length 0 gives 0. The value is not sign-extended, so a -1
// written by writeInteger reads back as 4294967295.
int64_t readInteger(ByteReader& r, size_t length) {
  if (length != 0 && length != 1 && length != 2 && length != 4) {
    Fail(fmt::format("unexpected int length: {}", length));
  }
  // Unsigned big-endian: FF FF FF FF is 4294967295.
  int64_t v = 0;
  for (uint8_t b : readFull(r, length)) v = (v << 8) | b;
  return v;
}

RangeOfInteger readRangeOfInteger(ByteReader& r, size_t length) {
  if (length != 8) {
    Fail(fmt::format("range Of integer data length, must be 8 bytes. Got {} bytes", length));
  }
  auto b = readValue(r, length);
  return RangeOfInteger{U32(b.subspan(0, 4)), U32(b.subspan(4, 4))};
}

// The units byte is checked after all nine bytes are consumed.
Resolution readResolution(ByteReader& r, size_t length) {
  if (length != 9) {
    Fail(fmt::format("resolution data length, must be 9 bytes. Got {} bytes", length));
  }
  auto b = readValue(r, length);
  Resolution res;
  res.XRes = static_cast<int32_t>(U32(b.subspan(0, 4)));
  res.YRes = static_cast<int32_t>(U32(b.subspan(4, 4)));
  res.Units.Code = b[8];
  if (!res.Units.IsValid()) Fail("units value must be 3 or 4");
  return res;
}

// The 9-byte form has no zone and is taken as UTC. In the 11-byte form '+', 5, 30 gives offset
// 19800 and zone "UTC+5:30", while '-', 8, 0 gives "UTC-8". Tenths of a second become nanoseconds
// by multiplying by 100000000.
DateTime readTime(ByteReader& r, size_t length) {
  if (length != 9 && length != 11) {
    Fail(fmt::format("time data length, must be 9 or 11 bytes. Got {} bytes", length));
  }
  auto b = readValue(r, length);
  int32_t offset = 0;
  std::string zone = "UTC";
  if (length == 11) {
    const char sign = static_cast<char>(b[8]);
    if (sign != '+' && sign != '-') Fail("invalid data format");
    offset = b[9] * 3600 + b[10] * 60;
    if (sign == '-') offset = -offset;
    zone = fmt::format("UTC{}{}", sign, b[9]);
    if (b[10] != 0) zone += fmt::format(":{}", b[10]);
  }
  return DateTime::FromCivil(U16(b.subspan(0, 2)), b[2], b[3], b[4], b[5], b[6],
                             int64_t{b[7]} * 100000000, offset, std::move(zone));
}

// Layout: lang length, lang, text length, text, with each length checked against what is left.
// With length 8 and lang_len 2, remainder is 6, so text_len must be 2. Two empty strings (4 bytes)
// are refused by the first check.
TextWithLang readTextWithLang(ByteReader& r, size_t length) {
  if (length < 5) {
    Fail(fmt::format("text with length data size, must be greater than 4 bytes. Got {} bytes",
                     length));
  }
  auto b = readValue(r, length);
  const size_t lang_len = U16(b.subspan(0, 2));
  if (lang_len > length - 2) Fail("invalid lang data length in TextWithLanguage");
  const size_t remainder = length - lang_len;
  if (remainder < 4) Fail("invalid text length in TextWithLanguage");
  const size_t text_len = U16(b.subspan(2 + lang_len, 2));
  if (text_len > remainder - 4) Fail("invalid text data length in TextWithLanguage");
  if (remainder != text_len + 4) Fail("invalid data in TextWithLanguage");
  TextWithLang t;
  auto lang = b.subspan(2, lang_len);
  auto text = b.subspan(4 + lang_len, text_len);
  t.Lang.assign(lang.begin(), lang.end());
  t.Text.assign(text.begin(), text.end());
  return t;
}

std::string readName(ByteReader& r) { return readString(r, readLength(r)); }

void readZeroLength(ByteReader& r) {
  if (readLength(r) != 0) Fail("expected zero length");
}

// Nesting deeper than kMaxCollectionDepth fails, which bounds the recursion. Each value is stored
// under the last member name read. A repeated name overwrites the earlier value, so only the last
// of several values is kept. Text with a language keeps only its text. The loop returns at
// endCollection and fails at the end of data.
Collection readCollection(ByteReader& r, int depth) {
  if (depth > kMaxCollectionDepth) {
    Fail(fmt::format("collection nesting exceeds {} levels", kMaxCollectionDepth));
  }
  Collection c;
  std::string member;
  for (;;) {
    const auto tag = readTag(r);
    if (!tag) Fail(ErrEndOfData());
    switch (static_cast<ValueTag>(*tag)) {
      case ValueTag::kMemberAttrName:
        readZeroLength(r);
        member = readString(r, readLength(r));
        break;
      case ValueTag::kInteger:
      case ValueTag::kEnum:
        readZeroLength(r);
        c.Members[member] = readInteger(r, readLength(r));
        break;
      case ValueTag::kBoolean:
        readZeroLength(r);
        c.Members[member] = readBool(r, readLength(r));
        break;
      case ValueTag::kTextWithoutLanguage:
      case ValueTag::kNameWithoutLanguage:
      case ValueTag::kKeyword:
      case ValueTag::kCharset:
        readZeroLength(r);
        c.Members[member] = readString(r, readLength(r));
        break;
      case ValueTag::kTextWithLanguage:
      case ValueTag::kNameWithLanguage:
        readZeroLength(r);
        c.Members[member] = readTextWithLang(r, readLength(r)).Text;
        break;
      case ValueTag::kBegCollection: {
        readZeroLength(r);
        readZeroLength(r);
        Collection nested = readCollection(r, depth + 1);
        c.Members[member] = std::move(nested);
        break;
      }
      case ValueTag::kEndCollection:
        readZeroLength(r);
        readZeroLength(r);
        return c;
      default:
        // A member value of a type not kept here: skip its name and value to stay in step.
        readName(r);
        readString(r, readLength(r));
        break;
    }
  }
}

}  // namespace detail
}  // namespace cv::ipp
