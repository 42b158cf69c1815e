/*
 * Evaluates arithmetic text by recursive descent over exact rationals. Parser has one method per
 * precedence level, and each calls the next tighter one and folds its operators from the left;
 * Primary recurses back into Comparison for parentheses and function arguments. Each parsing
 * method returns an empty optional on failure, and the first error recorded in err_ is what Run
 * returns. depth_ counts open nesting so recursion stays bounded. Sums, products, quotients,
 * powers and remainders pass through Bounded to cap their size, and ToDecimal formats the final
 * value before Evaluate turns it into a double.
 */
#include "snmpdeviceinfo/rational.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/core.h>
#include <boost/multiprecision/cpp_int.hpp>

namespace cv::snmpdeviceinfo::rational {
namespace {

namespace mp = boost::multiprecision;
using Rat = mp::cpp_rational;
using Int = mp::cpp_int;

// Decimal literals longer than this are refused: nothing a device sends needs them, and
// converting them costs time quadratic in their length.
constexpr size_t kMaxLiteralDigits = 1000;

// Single-use: each evaluation builds one Parser over the text and calls Run once, since pos_,
// depth_ and err_ are never reset.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Trailing text after a complete expression is an error: "1 2" fails with an unexpected '2' at
  // position 3.
  Result<Rat> Run() {
    std::optional<Rat> v = Comparison();
    // Every path that yields nullopt has gone through Fail, so err_ is set here.
    if (!v) return {{}, err_};
    SkipSpace();
    if (pos_ < text_.size()) return {{}, Unexpected()};
    return {std::move(*v), Error()};
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;
  Error err_;

  // Bit length of the magnitude, 0 for zero: 255 gives 8 and -256 gives 9.
  static size_t Bits(const Int& i) { return i == 0 ? 0 : mp::msb(mp::abs(i)) + 1; }

  std::nullopt_t TooLarge() {
    return Fail(Error::New(fmt::format("number too large (more than {} bits)", kMaxBits)));
  }

  // The value, or the size error when it is beyond the limit.
  std::optional<Rat> Bounded(Rat v) {
    // Numerator and denominator are limited separately, so a tiny fraction with huge terms is
    // refused just like a huge number.
    if (Bits(mp::numerator(v)) > kMaxBits || Bits(mp::denominator(v)) > kMaxBits) {
      return TooLarge();
    }
    return v;
  }

  std::nullopt_t Fail(Error e) {
    // Only the first error is kept, so the message names the earliest failure met.
    if (!err_) err_ = std::move(e);
    return std::nullopt;
  }

  Error Unexpected() const {
    // Positions in messages are 1-based.
    if (pos_ >= text_.size()) return Error::New("syntax error: unexpected end of expression");
    return Error::New(
        fmt::format("syntax error at position {}: unexpected '{}'", pos_ + 1, text_[pos_]));
  }

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // Consumes the operator when the text continues with it.
  bool Take(std::string_view op) {
    SkipSpace();
    // substr clamps at the end of the text, so a check near the end cannot read past it.
    if (text_.substr(pos_, op.size()) != op) return false;
    pos_ += op.size();
    return true;
  }

  bool Enter() {
    // Each parenthesis, function argument and unary minus takes one level; going past kMaxDepth
    // stops the parse.
    if (++depth_ > kMaxDepth) {
      Fail(
          Error::New(fmt::format("expression nested too deeply (more than {} levels)", kMaxDepth)));
      return false;
    }
    return true;
  }

  std::optional<Rat> Comparison() {
    std::optional<Rat> left = Additive();
    if (!left) return std::nullopt;
    for (;;) {
      // Two-character operators first, so that "<=" is not read as "<".
      int op = 0;
      // op records which comparison matched, for the switch below.
      if (Take("<=")) {
        op = 1;
      } else if (Take(">=")) {
        op = 2;
      } else if (Take("==")) {
        op = 3;
      } else if (Take("!=")) {
        op = 4;
      } else if (Take("<")) {
        op = 5;
      } else if (Take(">")) {
        op = 6;
      } else {
        return left;
      }
      // Comparisons chain from the left: "1 < 2 < 3" is (1<2)=1, then 1<3, giving 1.
      std::optional<Rat> right = Additive();
      if (!right) return std::nullopt;
      bool holds = false;
      switch (op) {
        case 1:
          holds = *left <= *right;
          break;
        case 2:
          holds = *left >= *right;
          break;
        case 3:
          holds = *left == *right;
          break;
        case 4:
          holds = *left != *right;
          break;
        case 5:
          holds = *left < *right;
          break;
        default:
          holds = *left > *right;
          break;
      }
      // The comparison's result becomes the exact rational 1 or 0 and may feed a further
      // comparison.
      left = Rat(holds ? 1 : 0);
    }
  }

  std::optional<Rat> Additive() {
    std::optional<Rat> left = Product();
    if (!left) return std::nullopt;
    for (;;) {
      bool plus;
      if (Take("+")) {
        plus = true;
      } else if (Take("-")) {
        plus = false;
      } else {
        return left;
      }
      std::optional<Rat> right = Product();
      if (!right) return std::nullopt;
      left = Bounded(plus ? Rat(*left + *right) : Rat(*left - *right));
      if (!left) return std::nullopt;
    }
  }

  std::optional<Rat> Product() {
    std::optional<Rat> left = Power();
    if (!left) return std::nullopt;
    for (;;) {
      bool times;
      if (Take("*")) {
        times = true;
      } else if (Take("/")) {
        times = false;
      } else {
        return left;
      }
      std::optional<Rat> right = Power();
      if (!right) return std::nullopt;
      // A zero divisor is rejected before dividing.
      if (!times && *right == 0) return Fail(Error::New("division by zero"));
      left = Bounded(times ? Rat(*left * *right) : Rat(*left / *right));
      if (!left) return std::nullopt;
    }
  }

  // ^ and % share one level and fold from the left, so "2^3^2" is (2^3)^2 = 64. Unary minus binds
  // tighter: "-2^2" is (-2)^2 = 4.
  std::optional<Rat> Power() {
    std::optional<Rat> left = Unary();
    if (!left) return std::nullopt;
    for (;;) {
      bool pow;
      if (Take("^")) {
        pow = true;
      } else if (Take("%")) {
        pow = false;
      } else {
        return left;
      }
      std::optional<Rat> right = Unary();
      if (!right) return std::nullopt;
      std::optional<Rat> r = pow ? Pow(*left, *right) : Mod(*left, *right);
      if (!r) return std::nullopt;
      left = Bounded(std::move(*r));
      if (!left) return std::nullopt;
    }
  }

  std::optional<Rat> Mod(const Rat& a, const Rat& b) {
    if (b == 0) return Fail(Error::New("division by zero"));
    Rat q = a / b;
    // Truncation toward zero makes the remainder keep the dividend's sign: -7 % 2 gives q = -7/2,
    // whole = -3, and -7 - 2*(-3) = -1.
    Int whole = mp::numerator(q) / mp::denominator(q);  // truncates toward zero
    return a - b * Rat(whole);
  }

  std::optional<Rat> Pow(const Rat& base, const Rat& exponent) {
    if (mp::denominator(exponent) == 1) {
      const Int& e = mp::numerator(exponent);
      // The magnitude is checked before convert_to<long>, so the conversion always fits.
      if (mp::abs(e) > kMaxExponent) {
        return Fail(
            Error::New(fmt::format("exponent too large: {} (limit {})", e.str(), kMaxExponent)));
      }
      long n = e.convert_to<long>();
      // A negative power of zero would invert zero.
      if (n < 0 && base == 0) return Fail(Error::New("division by zero"));
      unsigned long mag = static_cast<unsigned long>(n < 0 ? -n : n);
      // Checked before the power is computed: the result has about mag times the bits.
      if (std::max(Bits(mp::numerator(base)), Bits(mp::denominator(base))) * mag > kMaxBits + mag) {
        return TooLarge();
      }
      Int num = mp::pow(mp::numerator(base), static_cast<unsigned>(mag));
      Int den = mp::pow(mp::denominator(base), static_cast<unsigned>(mag));
      Rat r(num, den);
      // A negative exponent inverts the exact power: 2^-3 gives 1/8.
      if (n < 0) r = 1 / r;
      return r;
    }
    // A fractional exponent leaves the rationals: compute it in double precision.
    double r = std::pow(base.convert_to<double>(), exponent.convert_to<double>());
    if (!std::isfinite(r)) return Fail(Error::New("power: result is not a finite number"));
    // The double is converted exactly, so the rational holds its binary value, not a rounded
    // decimal.
    return Rat(r);
  }

  std::optional<Rat> Unary() {
    SkipSpace();
    // Repeated minus signs recurse once each and count toward the depth limit.
    if (pos_ < text_.size() && text_[pos_] == '-') {
      ++pos_;
      if (!Enter()) return std::nullopt;
      std::optional<Rat> v = Unary();
      --depth_;
      if (!v) return std::nullopt;
      return Rat(-*v);
    }
    return Primary();
  }

  std::optional<Rat> Primary() {
    SkipSpace();
    if (pos_ >= text_.size()) return Fail(Unexpected());
    char c = text_[pos_];
    if (c == '(') {
      ++pos_;
      return Parenthesised();
    }
    // A leading "." starts a number, as in ".5".
    if ((c >= '0' && c <= '9') || c == '.') return Number();
    // Only lower-case letters start a function name.
    if (c >= 'a' && c <= 'z') return Function();
    return Fail(Unexpected());
  }

  // After "(": the inner expression and ")".
  std::optional<Rat> Parenthesised() {
    if (!Enter()) return std::nullopt;
    std::optional<Rat> v = Comparison();
    --depth_;
    if (!v) return std::nullopt;
    // A missing ")" is reported at the current position.
    if (!Take(")")) return Fail(Unexpected());
    return v;
  }

  std::optional<Rat> Number() {
    size_t start = pos_;
    std::string digits;
    size_t fraction = 0;
    bool point = false;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c >= '0' && c <= '9') {
        digits += c;
        if (point) ++fraction;
      } else if (c == '.' && !point) {
        point = true;
      } else {
        break;
      }
      ++pos_;
    }
    // A lone "." has no digits, so the position is reset to make the error point at it.
    if (digits.empty()) {
      pos_ = start;
      return Fail(Unexpected());
    }
    // Length is checked before the string-to-integer conversion.
    if (digits.size() > kMaxLiteralDigits) {
      return Fail(Error::New(fmt::format("number too long at position {} (more than {} digits)",
                                         start + 1, kMaxLiteralDigits)));
    }
    // Leading zeros go: the integer parser would read "010" as octal.
    size_t nonZero = digits.find_first_not_of('0');
    Int num(nonZero == std::string::npos ? std::string("0") : digits.substr(nonZero));
    // "12.34" becomes 1234/100, which the rational reduces to 617/50.
    Int den = mp::pow(Int(10), static_cast<unsigned>(fraction));
    return Rat(num, den);
  }

  std::optional<Rat> Function() {
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= 'a' && text_[pos_] <= 'z') ++pos_;
    std::string_view name = text_.substr(start, pos_ - start);
    // Captureless lambdas convert to plain function pointers, so one variable holds any of the
    // functions.
    double (*fn)(double) = nullptr;
    if (name == "sin") {
      fn = [](double x) { return std::sin(x); };
    } else if (name == "cos") {
      fn = [](double x) { return std::cos(x); };
    } else if (name == "tan") {
      fn = [](double x) { return std::tan(x); };
    } else if (name == "ln") {
      fn = [](double x) { return std::log(x); };
    } else if (name == "arcsin") {
      fn = [](double x) { return std::asin(x); };
    } else if (name == "arccos") {
      fn = [](double x) { return std::acos(x); };
    } else if (name == "arctan") {
      fn = [](double x) { return std::atan(x); };
    } else if (name == "sqrt") {
      fn = [](double x) { return std::sqrt(x); };
    } else {
      return Fail(Error::New(fmt::format("unknown function at position {}: {}", start + 1, name)));
    }
    // The name must be followed by "(", optionally after spaces; Parenthesised then handles depth
    // and the ")".
    if (!Take("(")) return Fail(Unexpected());
    std::optional<Rat> arg = Parenthesised();
    if (!arg) return std::nullopt;
    double r = fn(arg->convert_to<double>());
    // Results such as ln(0) (-inf) or sqrt(-1) (NaN) become errors.
    if (!std::isfinite(r)) {
      return Fail(Error::New(fmt::format("{}: result is not a finite number", name)));
    }
    return Rat(r);
  }
};

// The decimal text of v rounded to `decimals` digits, halves away from zero.
std::string ToDecimal(const Rat& v, int decimals) {
  // v is scaled by 10^decimals, divided as integers, and rounded up when the remainder is at least
  // half the denominator. For 1/3 with 10 decimals: q = 3333333333, remainder 1, no rounding, then
  // padding gives "0.3333333333".
  Int scale = mp::pow(Int(10), static_cast<unsigned>(decimals));
  Int num = mp::numerator(v) * scale;
  const Int& den = mp::denominator(v);
  // The sign is removed before rounding so halves go away from zero: -1/2 with 0 decimals has
  // remainder 1 against denominator 2, q becomes 1, and the result is "-1".
  bool negative = num < 0;
  if (negative) num = -num;
  Int q = num / den;
  Int rem = num - q * den;
  if (rem * 2 >= den) ++q;
  std::string digits = q.str();
  // Padding to decimals+1 digits guarantees a whole part of at least "0".
  if (digits.size() <= static_cast<size_t>(decimals)) {
    digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
  }
  std::string whole = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
  std::string frac = digits.substr(digits.size() - static_cast<size_t>(decimals));
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  std::string out = whole;
  if (!frac.empty()) out += "." + frac;
  // A tiny negative value that rounds to zero prints as "0", not "-0".
  if (negative && out != "0") out.insert(0, "-");
  return out;
}

}  // namespace

Result<std::string> EvaluateDecimal(std::string_view text, int decimals) {
  Result<Rat> r = Parser(text).Run();
  if (r.err) return {{}, r.err};
  // Negative decimal counts are treated as zero.
  return {ToDecimal(r.value, decimals < 0 ? 0 : decimals), Error()};
}

Result<double> Evaluate(std::string_view text) {
  Result<std::string> r = EvaluateDecimal(text, 10);
  if (r.err) return {0, r.err};
  double d = 0;
  // The whole text must parse and be finite, so a value beyond double range is reported with its
  // decimal text.
  auto [ptr, ec] = std::from_chars(r.value.data(), r.value.data() + r.value.size(), d);
  if (ec != std::errc() || ptr != r.value.data() + r.value.size() || !std::isfinite(d))
    return {0, Error::New(fmt::format("result out of range: {}", r.value))};
  return {d, Error()};
}

}  // namespace cv::snmpdeviceinfo::rational
