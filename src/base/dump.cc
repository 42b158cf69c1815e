/*
 * The non-template parts of the dump writer: indentation, quoting, the record layout with aligned
 * values, and the text of a double. AppendDouble takes the shortest round-trip digits from
 * std::to_chars in scientific form and lays them out again in fixed or exponent notation.
 */
#include "base/dump.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "base/strfmt.h"
#include "base/utf8.h"

namespace cv::dump::detail {

void AppendIndent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 4, ' '); }

void AppendQuoted(std::string& out, std::string_view s) { out += strfmt::Quote(s); }

void AppendRecord(std::string& out, std::string_view type_name,
                  const std::vector<FieldText>& fields, int depth) {
  out += type_name;
  out += '{';
  if (fields.empty()) {
    out += '}';
    return;
  }
  out += '\n';
  // Values start one column after the longest "Name:" of this record.
  size_t width = 0;
  // Width counts UTF-8 runes rather than bytes so that non-ASCII names still align; the +1 is the
  // colon.
  for (const FieldText& f : fields) width = std::max(width, utf8::RuneCount(f.name) + 1);
  for (const FieldText& f : fields) {
    AppendIndent(out, depth + 1);
    out += f.name;
    out += ':';
    // For fields "Name" and "Warning" the width is 8, so "Name:" gets 9 - 5 = 4 spaces and
    // "Warning:" gets 1, and both values start in the same column.
    out.append(width + 1 - (utf8::RuneCount(f.name) + 1), ' ');
    out += f.value;
    out += ",\n";
  }
  AppendIndent(out, depth);
  out += '}';
}

// The shortest digits that read back as v, in fixed notation, or in exponent notation ("1e+21",
// "1.5e-07") when the decimal exponent is below -4 or 21 and above.
void AppendDouble(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  char buf[64];
  // Scientific form with no precision yields the shortest digits that read back as the same
  // double.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (ec != std::errc()) return;  // cannot happen with this buffer size
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  // sci is "[-]d[.ddd]e(+|-)dd".
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const size_t e_pos = sci.find('e');
  std::string digits;
  // The mantissa without its point: "1.5e-07" gives digits "15" and exponent -7.
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exp = 0;
  // The '+' is skipped before parsing because std::from_chars does not accept a leading plus sign.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exp);

  if (negative) out += '-';
  if (exp < -4 || exp >= 21) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exp < 0 ? "e-" : "e+";
    const int mag = exp < 0 ? -exp : exp;
    // The exponent always has at least two digits, so 1e21 becomes "1e+21".
    if (mag < 10) out += '0';
    out += std::to_string(mag);
    return;
  }
  if (exp < 0) {
    out += "0.";
    // For exponent -3 and digits "15", two zeros follow "0.", giving "0.0015".
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return;
  }
  const size_t int_digits = static_cast<size_t>(exp) + 1;
  // 1.5e3 has digits "15" and 4 integer digits, so it is padded to "1500"; 1.25e0 is split into
  // "1.25".
  if (digits.size() <= int_digits) {
    out += digits;
    out.append(int_digits - digits.size(), '0');
  } else {
    out.append(digits, 0, int_digits);
    out += '.';
    out.append(digits, int_digits);
  }
}

}  // namespace cv::dump::detail
