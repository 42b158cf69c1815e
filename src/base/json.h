// JSON output: a streaming writer and the encoding of described records.
//
// Output rules: one value indented by two spaces per level, members in declaration order, the
// characters <, > and & in texts written as \u003c, \u003e and \u0026 (also U+2028 and U+2029
// escaped, invalid UTF-8 replaced by U+FFFD), absent references and never-filled lists as null.
//
// A record describes its fields once, in declaration order, for every view that walks it:
//
//   struct HostnameResult {
//     std::string Name;
//     std::string Warning;
//     static constexpr std::string_view kTypeName = "checks.HostnameResult";
//     template <typename V> void Describe(V& v) const {
//       v.Field("Name", "name", Name);
//       v.Field("Warning", "warning", Warning, json::kOmitEmpty);
//     }
//   };
//
// A type with its own JSON form instead provides `void WriteJson(json::Writer&) const`.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace cv::json {

// A JSON string literal (with quotes) of the text, escaped as described above.
std::string QuoteString(std::string_view text);

class Writer {
 public:
  // indent 0 writes compact JSON on one line.
  explicit Writer(int indent = 2) : indent_(indent) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view name);
  void String(std::string_view s);
  void Bool(bool b);
  void Int(int64_t v);
  void Uint(uint64_t v);
  // NaN and infinities cannot be encoded: they are written as null and make Failed() true.
  void Double(double v);
  void Null();

  bool Failed() const { return failed_; }
  const std::string& Text() const { return out_; }

 private:
  void BeforeValue();
  void NewLine();
  struct Level {
    bool array;
    int count = 0;
  };
  int indent_;
  std::string out_;
  std::vector<Level> stack_;
  bool after_key_ = false;
  bool failed_ = false;
};

// Field options.
enum FieldOption : unsigned {
  kNone = 0,
  kOmitEmpty = 1u << 0,  // left out of JSON when empty text, false, zero, absent or empty list
  kJsonSkip = 1u << 1,   // never in JSON (other views still show it)
};

// Visitors accept trailing annotations after the options (such as the IPP attribute of a field,
// ipp::Attr) and ignore those that are not theirs, so one Describe serves every view.
struct ProbeVisitor {
  template <typename T, typename... Annotations>
  void Field(std::string_view, std::string_view, const T&, unsigned = kNone,
             const Annotations&...) {}
};

template <typename T>
concept Described = requires(const T& t, ProbeVisitor& v) {
  t.Describe(v);
};

template <typename T>
concept CustomJson = requires(const T& t, Writer& w) {
  t.WriteJson(w);
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

template <typename T>
void Encode(Writer& w, const T& value);

// What omit-empty treats as empty.
template <typename T>
bool IsEmptyValue(const T& v) {
  if constexpr (requires {
                  { v.IsEmpty() } -> std::convertible_to<bool>;
                }) {
    return v.IsEmpty();
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
    return v == T{};
  } else if constexpr (IsOptional<T>::value || IsSharedPtr<T>::value) {
    return !v;
  } else if constexpr (IsVector<T>::value) {
    return v.empty();
  } else {
    return false;
  }
}

class ObjectVisitor {
 public:
  explicit ObjectVisitor(Writer& w) : w_(w) {}
  template <typename T, typename... Annotations>
  void Field(std::string_view, std::string_view json_name, const T& value, unsigned options = kNone,
             const Annotations&...) {
    if (options & kJsonSkip) return;
    if ((options & kOmitEmpty) && IsEmptyValue(value)) return;
    w_.Key(json_name);
    Encode(w_, value);
  }

 private:
  Writer& w_;
};

template <typename T>
void Encode(Writer& w, const T& value) {
  if constexpr (CustomJson<T>) {
    value.WriteJson(w);
  } else if constexpr (Described<T>) {
    w.BeginObject();
    ObjectVisitor v(w);
    value.Describe(v);
    w.EndObject();
  } else if constexpr (std::is_same_v<T, bool>) {
    w.Bool(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    w.String(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.Double(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.Int(value);
  } else if constexpr (std::is_integral_v<T>) {
    w.Uint(value);
  } else if constexpr (IsOptional<T>::value || IsSharedPtr<T>::value) {
    if (value) {
      Encode(w, *value);
    } else {
      w.Null();
    }
  } else if constexpr (IsVector<T>::value) {
    w.BeginArray();
    for (const auto& e : value) Encode(w, e);
    w.EndArray();
  } else {
    static_assert(sizeof(T) == 0, "no JSON encoding for this type");
  }
}

// The value as indented JSON (no trailing line break), or nullopt when it cannot be encoded.
template <typename T>
std::optional<std::string> MarshalIndent(const T& value, int indent = 2) {
  Writer w(indent);
  Encode(w, value);
  if (w.Failed()) return std::nullopt;
  return w.Text();
}

// A JSON parser's message without the library's tag: "[json.exception.parse_error.101] parse
// error at ..." becomes "parse error at ...".
std::string_view ParserMessage(std::string_view what);

}  // namespace cv::json
