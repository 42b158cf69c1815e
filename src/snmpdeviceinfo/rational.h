// rational: an arithmetic evaluator over exact rational numbers.
//
// Grammar, from the loosest binding to the tightest (equal precedence groups from the left):
//
//   comparison  < > <= >= == !=      (1 when it holds, 0 otherwise)
//   additive    + -
//   product     * /
//   power       ^ %                  (% is the remainder of truncated division)
//   unary       -
//   primary     number | ( expr ) | name ( expr )
//
// Numbers are decimals with an optional fractional part ("12", "0.5", ".5", "3."). The functions
// sin, cos, tan, ln, arcsin, arccos, arctan and sqrt are computed in double precision and their
// result taken back as an exact rational; every other operation is exact.
//
// The evaluator is built to take any text without harm: malformed text, division by zero,
// nesting deeper than kMaxDepth, exponents beyond kMaxExponent and values whose numerator or
// denominator would exceed kMaxBits are errors, so that no text can take unbounded time or memory.
// It keeps no state; calls may run concurrently.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cv::snmpdeviceinfo::rational {

// Deepest nesting of parentheses, function calls and unary minus signs.
inline constexpr int kMaxDepth = 200;
// A power's integer exponent may be at most this in magnitude.
inline constexpr long kMaxExponent = 4096;
// The numerator and denominator of every value met on the way may have at most this many bits
// each (about 4900 decimal digits).
inline constexpr size_t kMaxBits = 16384;

// The value of the expression, in decimal notation rounded to `decimals` digits after the point
// (halves away from zero), trailing zeros and a trailing point removed: "7", "-0.5",
// "0.3333333333".
[[nodiscard]] Result<std::string> EvaluateDecimal(std::string_view text, int decimals);

// The value rounded to 10 digits after the point, as a double.
[[nodiscard]] Result<double> Evaluate(std::string_view text);

}  // namespace cv::snmpdeviceinfo::rational
