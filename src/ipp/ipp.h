// The IPP attribute codec: a described record to the attributes of one IPP attribute group
// (RFC 8010 encoding) and back.
//
// A record declares its IPP attributes in the same Describe it uses for JSON and the text dump
// (json.h), by adding an ipp::Attr after the field's options. JSON and the dump ignore the Attr;
// fields without one are not IPP attributes.
//
//   struct OperationAttributes {
//     std::string AttributesCharset;
//     std::vector<std::string> RequestedAttributes;
//     ipp::Integer JobId;
//     static constexpr std::string_view kTypeName = "ippclient.OperationAttributes";
//     template <typename V> void Describe(V& v) const {
//       v.Field("AttributesCharset", "attributesCharset", AttributesCharset, json::kNone,
//               ipp::Attr{"attributes-charset", ipp::ValueTag::kCharset});
//       v.Field("RequestedAttributes", "requestedAttributes", RequestedAttributes, json::kNone,
//               ipp::Attr{"requested-attributes", ipp::ValueTag::kKeyword});
//       v.Field("JobId", "jobId", JobId, json::kNone,
//               ipp::Attr{"job-id", ipp::ValueTag::kInteger, ipp::kOmitEmpty});
//     }
//   };
//
// Field types: bool, int64_t, std::string, Collection, DateTime, the value types of values.h,
// std::vector of any of these (lists of collections are written but not read), and std::optional
// of any of these. The encoder walks the fields in declaration order and writes each field's
// declared value tag; the decoder ignores the tags on the wire and reads each value as its field's
// type demands. An additional value (empty name) goes to the field of the attribute before it:
// lists append, single values are replaced, so the last one wins. Attributes the record does not
// declare are skipped with their additional values; out-of-band values (unsupported, unknown,
// no-value) leave the field as it was.
//
// The decoder stores through the references that the record's const Describe hands out; this is
// sound because AttributeUnmarshal is given the record as non-const.
//
// No shared state: calls may run on any number of threads as long as they share no record.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "ipp/codec.h"
#include "ipp/values.h"

namespace cv::ipp {

// Attribute options.
enum AttrOption : unsigned {
  kAttrNone = 0,
  // Leave the attribute out when its value is empty: an empty text, list or collection, the unset
  // time, an unset Integer or Boolean, a zero range, resolution or text with language. A plain
  // bool or int64_t is never empty.
  kOmitEmpty = 1u << 0,
};

// The IPP annotation of a field: attribute name, value tag and options. A field whose name is
// empty is ignored in both directions.
class Attr {
 public:
  constexpr Attr(std::string_view name, ValueTag tag, unsigned options = kAttrNone)
      : name_(name), tag_(static_cast<uint8_t>(tag)), options_(options) {}

  // The annotation as three texts, as a table generated from another description would hold
  // them: the value tag must be exactly one byte (anything else fails the encoding of the whole
  // record), and only the omit text "true" turns on kOmitEmpty.
  static constexpr Attr FromText(std::string_view name, std::string_view value_tag,
                                 std::string_view omitempty = {}) {
    Attr a(name, ValueTag{}, omitempty == "true" ? kOmitEmpty : kAttrNone);
    a.tag_ = value_tag.empty() ? 0 : static_cast<uint8_t>(value_tag[0]);
    a.tag_length_ = value_tag.size();
    return a;
  }

  constexpr std::string_view Name() const { return name_; }
  constexpr uint8_t Tag() const { return tag_; }
  constexpr bool TagIsOneByte() const { return tag_length_ == 1; }
  constexpr bool OmitEmpty() const { return (options_ & kOmitEmpty) != 0; }

 private:
  std::string_view name_;
  uint8_t tag_ = 0;
  size_t tag_length_ = 1;
  unsigned options_ = kAttrNone;
};

// The encoded attributes of the record followed by the end-of-attributes byte 0x03. On error no
// bytes are returned.
template <typename T>
[[nodiscard]] Result<Bytes> AttributeMarshal(const T& record);

// Decodes the attributes of one group, starting at the first attribute's value tag, into the
// record, up to the end-of-attributes tag 0x03 or the end of the data. Fields whose attributes do
// not occur keep what they held; after a failure, the fields stored before it keep their new
// values. r.Offset() tells how far the decoder read.
template <typename T>
[[nodiscard]] Error AttributeUnmarshal(ByteReader& r, T& record);

template <typename T>
[[nodiscard]] Error AttributeUnmarshal(std::span<const uint8_t> data, T& record) {
  ByteReader r(data);
  return AttributeUnmarshal(r, record);
}

// ---------------------------------------------------------------------------------------------
// Implementation.

namespace detail {

template <typename T>
bool IsEmpty(const T& v) {
  if constexpr (std::is_same_v<T, std::string> || json::IsVector<T>::value) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, Collection>) {
    return v.Empty();
  } else if constexpr (std::is_same_v<T, DateTime> || std::is_same_v<T, RangeOfInteger> ||
                       std::is_same_v<T, Resolution> || std::is_same_v<T, TextWithLang>) {
    return v.IsZero();
  } else if constexpr (std::is_same_v<T, Integer> || std::is_same_v<T, Boolean>) {
    return !v.IsSet();
  } else {
    return false;
  }
}

// One value of a scalar type, with its length.
template <typename T>
void writeScalar(Bytes& out, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    writeBool(out, v);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    writeInteger(out, v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    writeString(out, v);
  } else if constexpr (std::is_same_v<T, TextWithLang>) {
    writeTextWithLang(out, v);
  } else if constexpr (std::is_same_v<T, DateTime>) {
    writeTime(out, v);
  } else if constexpr (std::is_same_v<T, RangeOfInteger>) {
    writeRangeOfInteger(out, v);
  } else if constexpr (std::is_same_v<T, Resolution>) {
    writeResolution(out, v);
  } else if constexpr (std::is_same_v<T, Boolean>) {
    writeBool(out, v.Get());
  } else {
    static_assert(std::is_same_v<T, Integer>);
    writeInteger(out, v.Get());
  }
}

// One value of the field's type; tag is the value's own tag. A text field takes the text of a
// textWithLanguage or nameWithLanguage value (RFC 8010 section 3.9), without its language.
template <typename T>
T readScalar(ByteReader& r, uint8_t tag, size_t length) {
  if constexpr (std::is_same_v<T, bool>) {
    return readBool(r, length);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return readInteger(r, length);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (isWithLanguage(tag)) return readTextWithLang(r, length).Text;
    return readString(r, length);
  } else if constexpr (std::is_same_v<T, TextWithLang>) {
    return readTextWithLang(r, length);
  } else if constexpr (std::is_same_v<T, DateTime>) {
    return readTime(r, length);
  } else if constexpr (std::is_same_v<T, RangeOfInteger>) {
    return readRangeOfInteger(r, length);
  } else if constexpr (std::is_same_v<T, Resolution>) {
    return readResolution(r, length);
  } else if constexpr (std::is_same_v<T, Boolean>) {
    return Boolean(readBool(r, length), true);
  } else {
    static_assert(std::is_same_v<T, Integer>);
    return Integer(readInteger(r, length), true);
  }
}

// Writes one present field value (optionals already resolved).
template <typename T>
void marshalValue(Bytes& out, std::string_view field, const Attr& attr, const T& value) {
  if (attr.OmitEmpty() && IsEmpty(value)) return;
  const auto header = [&] {
    writeByte(out, attr.Tag());
    writeString(out, attr.Name());
  };
  if constexpr (kIsScalar<T>) {
    header();
    writeScalar(out, value);
  } else if constexpr (std::is_same_v<T, Collection>) {
    if (value.Empty()) Fail(fmt::format("empty map \"{}\", should be omittable", field));
    header();
    writeLength(out, 0);
    writeCollection(out, value);
  } else if constexpr (json::IsVector<T>::value) {
    using E = typename T::value_type;
    if (value.empty()) {
      Fail(fmt::format("empty slice \"{}\" of type \"{}\", should be omittable", field,
                       TypeName<E>()));
    }
    if constexpr (kIsScalar<E> || std::is_same_v<E, Collection>) {
      header();
      for (size_t i = 0; i < value.size(); ++i) {
        if (i > 0) {
          // An additional value: the tag again and an empty name.
          writeByte(out, attr.Tag());
          writeString(out, "");
        }
        if constexpr (std::is_same_v<E, Collection>) {
          writeLength(out, 0);
          writeCollection(out, value[i]);
        } else {
          writeScalar(out, static_cast<const E&>(value[i]));
        }
      }
    } else if constexpr (json::Described<E>) {
      Fail(fmt::format("unexpected struct field type: {}, with name {}", KindName<T>(),
                       TypeName<E>()));
    } else {
      Fail(fmt::format("unexpected struct field type {}", KindName<T>()));
    }
  } else {
    Fail(fmt::format("unexpected struct field type {}", KindName<T>()));
  }
}

template <typename T>
void marshalField(Bytes& out, std::string_view field, const Attr& attr, const T& value) {
  if (attr.Name().empty()) return;
  if (!attr.TagIsOneByte()) Fail("expected a struct tag of type 'value-tag' with 1 byte");
  if constexpr (json::IsOptional<T>::value) {
    if (value) marshalValue(out, field, attr, *value);
  } else {
    marshalValue(out, field, attr, value);
  }
}

// Reads one value of length L, with its tag, into the field.
template <typename T>
void storeValue(ByteReader& r, uint8_t tag, size_t length, T& target) {
  if constexpr (kIsScalar<T>) {
    target = readScalar<T>(r, tag, length);
  } else if constexpr (std::is_same_v<T, Collection>) {
    if (length != 0) Fail("expected value length in collection to be zero");
    target = readCollection(r);
  } else if constexpr (json::IsVector<T>::value) {
    using E = typename T::value_type;
    if constexpr (kIsScalar<E>) {
      target.push_back(readScalar<E>(r, tag, length));
    } else {
      Fail(fmt::format("unexpected struct field type: {}, with name {}", KindName<T>(),
                       TypeName<E>()));
    }
  } else {
    Fail(fmt::format("unexpected struct field type: {}, with name {}", KindName<T>(),
                     TypeName<T>()));
  }
}

// Reads one value (its tag, its length L) into the decoder's current field.
using Store = std::function<void(ByteReader&, uint8_t, size_t)>;

class MarshalVisitor {
 public:
  explicit MarshalVisitor(Bytes& out) : out_(out) {}
  // Fields that are not IPP attributes, and annotations of other views.
  template <typename T, typename... Annotations>
  void Field(std::string_view, std::string_view, const T&, unsigned = json::kNone,
             const Annotations&...) {}
  template <typename T>
  void Field(std::string_view field, std::string_view, const T& value, unsigned, const Attr& attr) {
    marshalField(out_, field, attr, value);
  }

 private:
  Bytes& out_;
};

// Finds the first field with the attribute name and makes it the current field; an optional
// field gets a fresh default value to decode into.
class FindFieldVisitor {
 public:
  explicit FindFieldVisitor(std::string_view name) : name_(name) {}
  template <typename T, typename... Annotations>
  void Field(std::string_view, std::string_view, const T&, unsigned = json::kNone,
             const Annotations&...) {}
  template <typename T>
  void Field(std::string_view, std::string_view, const T& value, unsigned, const Attr& attr) {
    if (found_ || attr.Name().empty() || attr.Name() != name_) return;
    found_ = true;
    T& field = const_cast<T&>(value);  // the record itself is not const; see the file comment
    if constexpr (json::IsOptional<T>::value) {
      field.emplace();
      auto* target = &*field;
      store_ = [target](ByteReader& r, uint8_t tag, size_t length) {
        storeValue(r, tag, length, *target);
      };
    } else {
      store_ = [target = &field](ByteReader& r, uint8_t tag, size_t length) {
        storeValue(r, tag, length, *target);
      };
    }
  }
  Store Take() { return std::move(store_); }

 private:
  std::string_view name_;
  bool found_ = false;
  Store store_;
};

}  // namespace detail

template <typename T>
Result<Bytes> AttributeMarshal(const T& record) {
  if constexpr (!json::Described<T>) {
    return {{}, Error::New(fmt::format("expected struct type, got: {}", detail::KindName<T>()))};
  } else {
    Bytes out;
    try {
      detail::MarshalVisitor v(out);
      record.Describe(v);
    } catch (const detail::CodecError& e) {
      return {{}, e.Err()};
    }
    detail::writeByte(out, static_cast<uint8_t>(ValueTag::kEndOfAttributes));
    return {std::move(out), {}};
  }
}

template <typename T>
Error AttributeUnmarshal(ByteReader& r, T& record) {
  if constexpr (!json::Described<T>) {
    return Error::New(
        fmt::format("expected to unmarshal a struct type. Got: {}", detail::KindName<T>()));
  } else {
    try {
      detail::Store current;
      for (;;) {
        const auto tag = detail::readTag(r);
        if (!tag) return {};
        switch (static_cast<ValueTag>(*tag)) {
          case ValueTag::kEndOfAttributes:
            return {};
          case ValueTag::kUnsupported:
          case ValueTag::kUnknown:
          case ValueTag::kNoValue:
            // Out-of-band values have no value bytes; any the sender put there anyway are
            // skipped so the decoder stays in step. The current field stays as it was.
            detail::readName(r);
            detail::readString(r, detail::readLength(r));
            continue;
          default:
            break;
        }
        const std::string name = detail::readName(r);
        if (!name.empty()) {
          detail::FindFieldVisitor v(name);
          std::as_const(record).Describe(v);
          current = v.Take();
        }
        const size_t length = detail::readLength(r);
        if (!current) {
          detail::readString(r, length);  // not ours: skip the value
          continue;
        }
        current(r, *tag, length);
      }
    } catch (const detail::CodecError& e) {
      return e.Err();
    }
  }
}

}  // namespace cv::ipp
