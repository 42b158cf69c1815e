// Internal to the ipp package: the wire readers and writers of single values, the codec error
// they raise, and the type names used in messages. Use ipp.h instead.
//
// Writers append to a growing buffer; each writes its two-byte value length and then the value.
// Readers take the value length already read, read exactly that many bytes or fail, and never
// look past the reader's data. A format problem is raised as CodecError, which AttributeMarshal
// and AttributeUnmarshal turn into their returned error; nothing else is caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "ipp/values.h"

namespace cv::ipp {

using Bytes = std::vector<uint8_t>;

// Largest value of the 16-bit name and value lengths.
inline constexpr size_t kMaxLength = 65535;
// Deepest nesting of collections that the decoder follows.
inline constexpr int kMaxCollectionDepth = 32;

// Reads from a byte span without ever going past its end.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
  explicit ByteReader(std::string_view data)
      : data_(reinterpret_cast<const uint8_t*>(data.data()), data.size()) {}

  // Up to n bytes; fewer (or none) at the end of the data.
  std::span<const uint8_t> Read(size_t n) {
    const size_t k = n < Remaining() ? n : Remaining();
    auto out = data_.subspan(pos_, k);
    pos_ += k;
    return out;
  }
  size_t Offset() const { return pos_; }
  size_t Remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ == data_.size(); }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// The reader's errors: no byte left ("end of data"), or some but fewer than needed.
Error ErrEndOfData();
Error ErrUnexpectedEndOfData();

namespace detail {

class CodecError : public std::exception {
 public:
  explicit CodecError(Error err) : err_(std::move(err)) {}
  const char* what() const noexcept override { return err_.Message().c_str(); }
  const Error& Err() const { return err_; }

 private:
  Error err_;
};

[[noreturn]] void Fail(std::string message);
[[noreturn]] void Fail(const Error& err);

void writeByte(Bytes& out, uint8_t b);
void writeLength(Bytes& out, size_t n);  // two bytes
void writeString(Bytes& out, std::string_view s);
void writeInteger(Bytes& out, int64_t v);
void writeBool(Bytes& out, bool v);
void writeTime(Bytes& out, const DateTime& t);
void writeResolution(Bytes& out, const Resolution& r);
void writeRangeOfInteger(Bytes& out, const RangeOfInteger& r);
void writeTextWithLang(Bytes& out, const TextWithLang& t);
void writeCollection(Bytes& out, const Collection& c);

// One byte, or nothing at the end of the data.
std::optional<uint8_t> readTag(ByteReader& r);
// Exactly n bytes, or the reader's error.
std::span<const uint8_t> readFull(ByteReader& r, size_t n);
uint16_t readLength(ByteReader& r);
std::string readString(ByteReader& r, size_t length);
bool readBool(ByteReader& r, size_t length);
int64_t readInteger(ByteReader& r, size_t length);
DateTime readTime(ByteReader& r, size_t length);
Resolution readResolution(ByteReader& r, size_t length);
RangeOfInteger readRangeOfInteger(ByteReader& r, size_t length);
TextWithLang readTextWithLang(ByteReader& r, size_t length);
// textWithLanguage (0x35) or nameWithLanguage (0x36).
inline bool isWithLanguage(uint8_t tag) {
  return tag == static_cast<uint8_t>(ValueTag::kTextWithLanguage) ||
         tag == static_cast<uint8_t>(ValueTag::kNameWithLanguage);
}
std::string readName(ByteReader& r);
void readZeroLength(ByteReader& r);
// Members up to the collection's end; depth is the nesting level of this collection.
Collection readCollection(ByteReader& r, int depth = 1);

// --- Type classification and the names used in messages. ---

template <typename T>
inline constexpr bool kIsValueType =
    std::is_same_v<T, TextWithLang> || std::is_same_v<T, DateTime> ||
    std::is_same_v<T, RangeOfInteger> || std::is_same_v<T, Boolean> || std::is_same_v<T, Integer> ||
    std::is_same_v<T, Resolution>;

// Types that are one wire value each (lists may hold them).
template <typename T>
inline constexpr bool kIsScalar = std::is_same_v<T, bool> || std::is_same_v<T, int64_t> ||
                                  std::is_same_v<T, std::string> || kIsValueType<T>;

template <typename T>
struct IsMap : std::false_type {};
template <typename K, typename V, typename C, typename A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};

template <typename T>
concept HasTypeName = requires {
  std::string_view(T::kTypeName);
};

// The kind of a type as the messages name it: bool, int64, string, slice, map, ptr, struct ...
template <typename T>
std::string KindName() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_enum_v<T>) {
    return KindName<std::underlying_type_t<T>>();
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_same_v<T, int>) return "int";
    if constexpr (std::is_same_v<T, unsigned>) return "uint";
    return std::string(std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  } else if constexpr (std::is_floating_point_v<T>) {
    return sizeof(T) == 4 ? "float32" : "float64";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (json::IsVector<T>::value) {
    return "slice";
  } else if constexpr (std::is_same_v<T, Collection> || IsMap<T>::value) {
    return "map";
  } else if constexpr (json::IsOptional<T>::value || json::IsSharedPtr<T>::value ||
                       std::is_pointer_v<T>) {
    return "ptr";
  } else if constexpr (std::is_class_v<T>) {
    return "struct";
  } else {
    return "invalid";
  }
}

// The short name of a type: a record's own name without its package, or the kind of a built-in.
template <typename T>
std::string TypeName() {
  if constexpr (HasTypeName<T>) {
    std::string_view n = T::kTypeName;
    const size_t dot = n.rfind('.');
    return std::string(dot == std::string_view::npos ? n : n.substr(dot + 1));
  } else if constexpr (json::IsVector<T>::value || json::IsOptional<T>::value || IsMap<T>::value) {
    return "";  // unnamed composite
  } else {
    return KindName<T>();
  }
}

}  // namespace detail
}  // namespace cv::ipp
