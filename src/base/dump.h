// The multi-line, field-by-field dump of a record used by text outputs and diagnostic log lines.
//
// It walks the same Describe(V&) field list as the JSON encoder (json.h), using the first,
// upper camel case field name and ignoring the JSON options:
//
//   checks.HostnameResult{
//       Name:    "host",
//       Warning: "",
//   }
//
// One field per line, indented by four spaces per level, the values of one record aligned one
// column after its longest "Name:". Texts are quoted with escapes (strfmt::Quote), bools are
// true/false, numbers decimal, doubles in their shortest form, enums as their number. A nested
// record is written as its kTypeName and braces one level deeper; a present optional or
// shared_ptr as "&" and its value, an absent one as nil. A list is "[]ElemType{" with one element
// per line and "}", an empty one "[]ElemType{}", a never-filled one (an empty optional vector)
// nil. A cv::Error is its message in quotes, or nil when there is no error.
//
// A type may write its own value instead by providing `std::string DumpText() const`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace cv::dump {

template <typename T>
std::string Dump(const T& value);

namespace detail {

template <typename T>
concept HasDumpText = requires(const T& t) {
  { t.DumpText() } -> std::convertible_to<std::string>;
};

template <typename T>
concept HasTypeName = requires {
  std::string_view(T::kTypeName);
};

struct FieldText {
  std::string_view name;
  std::string value;  // may span several lines, already indented for its depth
};

// The pieces that do not depend on the value's type.
void AppendRecord(std::string& out, std::string_view type_name,
                  const std::vector<FieldText>& fields, int depth);
void AppendQuoted(std::string& out, std::string_view s);
void AppendDouble(std::string& out, double v);
void AppendIndent(std::string& out, int depth);

// The type's name as written before a list's braces.
template <typename T>
std::string TypeName() {
  if constexpr (HasTypeName<T>) {
    return std::string(T::kTypeName);
  } else if constexpr (std::is_same_v<T, Error>) {
    return "error";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return "string";
  } else if constexpr (std::is_same_v<T, int>) {
    return "int";
  } else if constexpr (std::is_integral_v<T>) {
    return std::string(std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  } else if constexpr (std::is_same_v<T, float>) {
    return "float32";
  } else if constexpr (std::is_floating_point_v<T>) {
    return "float64";
  } else if constexpr (std::is_enum_v<T>) {
    return TypeName<std::underlying_type_t<T>>();
  } else if constexpr (json::IsOptional<T>::value) {
    using E = typename T::value_type;
    if constexpr (json::IsVector<E>::value) {
      return TypeName<E>();
    } else {
      return "*" + TypeName<E>();
    }
  } else if constexpr (json::IsSharedPtr<T>::value) {
    return "*" + TypeName<typename T::element_type>();
  } else if constexpr (json::IsVector<T>::value) {
    return "[]" + TypeName<typename T::value_type>();
  } else {
    static_assert(sizeof(T) == 0, "no dump type name for this type (give it a kTypeName)");
  }
}

// Appends the value; depth is the indentation level of the line on which the value starts, and
// the closing brace of a multi-line value goes at that level.
template <typename T>
void Write(std::string& out, const T& value, int depth);

class FieldCollector {
 public:
  explicit FieldCollector(int depth) : depth_(depth) {}
  template <typename T, typename... Annotations>
  void Field(std::string_view name, std::string_view, const T& value, unsigned = json::kNone,
             const Annotations&...) {
    FieldText f{name, {}};
    Write(f.value, value, depth_ + 1);
    fields_.push_back(std::move(f));
  }
  const std::vector<FieldText>& Fields() const { return fields_; }

 private:
  int depth_;
  std::vector<FieldText> fields_;
};

template <typename V>
void WriteList(std::string& out, const V& list, int depth) {
  out += TypeName<V>();
  out += '{';
  if (list.empty()) {
    out += '}';
    return;
  }
  out += '\n';
  for (const auto& e : list) {
    AppendIndent(out, depth + 1);
    // The element type given explicitly so that std::vector<bool>'s proxies are written as bools.
    Write<typename V::value_type>(out, e, depth + 1);
    out += ",\n";
  }
  AppendIndent(out, depth);
  out += '}';
}

template <typename T>
void Write(std::string& out, const T& value, int depth) {
  if constexpr (HasDumpText<T>) {
    out += value.DumpText();
  } else if constexpr (std::is_same_v<T, Error>) {
    if (value) {
      AppendQuoted(out, value.Message());
    } else {
      out += "nil";
    }
  } else if constexpr (json::Described<T>) {
    static_assert(HasTypeName<T>, "a dumped record needs a kTypeName");
    FieldCollector c(depth);
    value.Describe(c);
    AppendRecord(out, T::kTypeName, c.Fields(), depth);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    AppendQuoted(out, value);
  } else if constexpr (std::is_floating_point_v<T>) {
    AppendDouble(out, static_cast<double>(value));
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(value);
  } else if constexpr (std::is_enum_v<T>) {
    out += std::to_string(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (json::IsOptional<T>::value || json::IsSharedPtr<T>::value) {
    if (!value) {
      out += "nil";
    } else if constexpr (json::IsVector<std::remove_cvref_t<decltype(*value)>>::value) {
      WriteList(out, *value, depth);
    } else {
      out += '&';
      Write(out, *value, depth);
    }
  } else if constexpr (json::IsVector<T>::value) {
    WriteList(out, value, depth);
  } else {
    static_assert(sizeof(T) == 0, "no dump for this type");
  }
}

}  // namespace detail

// The multi-line dump of the value (no trailing line break).
template <typename T>
std::string Dump(const T& value) {
  std::string out;
  detail::Write(out, value, 0);
  return out;
}

}  // namespace cv::dump
