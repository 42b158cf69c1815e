/*
 * Checks the rational-number expression evaluator through its two entry points: EvaluateDecimal,
 * which returns the exact result as decimal text, and Evaluate, which returns a double.
 * Table-driven cases fix operator precedence and associativity, rounding, comparisons and the
 * built-in functions. Further cases give the exact error message for each refused input, including
 * the nesting, digit, exponent and bit-size limits. The last two tests probe the edge of the size
 * limit and the range of a double.
 */
#include "snmpdeviceinfo/rational.h"

#include <gtest/gtest.h>

#include <string>

namespace cv::snmpdeviceinfo::rational {
namespace {

// Every case must evaluate without error and print exactly as given; results with more places are
// rounded half away from zero to the ten places asked for.
TEST(Rational, Evaluates) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"42", "42"},
      {"  1.50 ", "1.5"},
      {"010 + 09", "19"},  // leading zeros are decimal, not octal
      {"000.0100", "0.01"},
      {".5 + 3.", "3.5"},
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"10 - 4 - 3", "3"},  // from the left
      {"24 / 4 / 3", "2"},  // from the left
      {"2 * 3 % 4", "6"},   // % binds tighter than *
      {"2 * 3 ^ 2", "18"},  // ^ binds tighter than *
      {"2 ^ 3 ^ 2", "64"},  // from the left
      {"-2 ^ 2", "4"},      // unary minus binds tightest
      {"- -3", "3"},
      {"5 - -3", "8"},
      {"2 ^ -2", "0.25"},
      {"(1/2) ^ 3", "0.125"},
      {"0 ^ 0", "1"},
      {"7 % 3", "1"},
      {"-7 % 3", "-1"},  // the remainder of truncated division
      {"7.5 % 2", "1.5"},
      {"(1 + 2) / 2", "1.5"},  // exact halves
      {"1 / 3", "0.3333333333"},
      {"2 / 3", "0.6666666667"},  // rounded, not cut
      {"-2 / 3", "-0.6666666667"},
      {"0.00000000004", "0"},
      {"0.00000000005", "0.0000000001"},  // halves away from zero
      {"-0.00000000004", "0"},
      {"0.1 + 0.2 == 0.3", "1"},  // exact, unlike binary floating point
      {"1 < 2", "1"},
      {"2 < 1", "0"},
      {"2 <= 2", "1"},
      {"2 >= 3", "0"},
      {"2 != 3", "1"},
      {"1 + 1 > 1", "1"},  // comparisons bind loosest
      {"(3 < 2) < 1", "1"},
      {"(0 + 0) + ((0 + 0) < 1)", "1"},
      {"100 * ((0 + 0) > 0)", "0"},
      {"sqrt(16)", "4"},
      {"sqrt(2)", "1.4142135624"},
      {"ln(1)", "0"},
      {"sin(0) + cos(0)", "1"},
      {"arctan(1) * 4", "3.1415926536"},
      {"arcsin(1) - arccos(0)", "0"},
      {"tan(0)", "0"},
      {"4 ^ 0.5", "2"},
      {"99999999999999999999 * 99999999999999999999", "9999999999999999999800000000000000000001"},
  };
  for (const Case& c : cases) {
    // The second argument is the number of decimal places; with 10, "2 / 3" prints as
    // 0.6666666667.
    Result<std::string> r = EvaluateDecimal(c.text, 10);
    // ASSERT rather than EXPECT, since r.value means nothing once an error is set; the first
    // failing case ends the test.
    ASSERT_FALSE(r.err) << c.text << ": " << r.err.Message();
    EXPECT_EQ(r.value, c.want) << c.text;
  }
}

TEST(Rational, EvaluateRoundsToTenDecimals) {
  Result<double> r = Evaluate("1 / 3");
  ASSERT_FALSE(r.err);
  // Exact double equality holds because the value is rounded to ten decimals before conversion, so
  // it lands on the same double as the literal.
  EXPECT_EQ(r.value, 0.3333333333);
  EXPECT_EQ(Evaluate("(7 + 8) / 2").value, 7.5);
}

TEST(Rational, Refuses) {
  struct Case {
    std::string text, error;
  };
  // One level past kMaxDepth must be refused, whether built from parentheses or from unary
  // minuses; the string of exactly kMaxDepth parentheses checked below must not be.
  const std::string deep = std::string(kMaxDepth + 1, '(') + "1" + std::string(kMaxDepth + 1, ')');
  const std::string minuses = std::string(kMaxDepth + 1, '-') + "1";
  const Case cases[] = {
      {"", "syntax error: unexpected end of expression"},
      {"1 +", "syntax error: unexpected end of expression"},
      {"(1 + 2", "syntax error: unexpected end of expression"},
      {"1 2", "syntax error at position 3: unexpected '2'"},
      {"()", "syntax error at position 2: unexpected ')'"},
      {"1 + + 2", "syntax error at position 5: unexpected '+'"},
      {"1..2", "syntax error at position 3: unexpected '.'"},
      {".", "syntax error at position 1: unexpected '.'"},
      {"1 = 2", "syntax error at position 3: unexpected '='"},
      {"1e5", "syntax error at position 2: unexpected 'e'"},
      {"x", "unknown function at position 1: x"},
      {"1 + X", "syntax error at position 5: unexpected 'X'"},
      {"abs(1)", "unknown function at position 1: abs"},
      {"sqrt 4", "syntax error at position 6: unexpected '4'"},
      {"1 / 0", "division by zero"},
      {"1 / (2 - 2)", "division by zero"},
      {"1 % 0", "division by zero"},
      {"0 ^ -1", "division by zero"},
      {"sqrt(-1)", "sqrt: result is not a finite number"},
      {"ln(0)", "ln: result is not a finite number"},
      {"(-8) ^ 0.5", "power: result is not a finite number"},
      {"2 ^ 5000", "exponent too large: 5000 (limit 4096)"},
      {"2 ^ (10 ^ 100)",
       "exponent too large: " + std::string("1") + std::string(100, '0') + " (limit 4096)"},
      {"(2 ^ 4000) ^ 4000", "number too large (more than 16384 bits)"},
      {"(1/31) ^ 4096", "number too large (more than 16384 bits)"},
      {"(2 ^ 4096) * (2 ^ 4096) * (2 ^ 4096) * (2 ^ 4096) * 2",
       "number too large (more than 16384 bits)"},
      {"1 / (2 ^ 4096) / (2 ^ 4096) / (2 ^ 4096) / (2 ^ 4096) / 2",
       "number too large (more than 16384 bits)"},
      {deep, "expression nested too deeply (more than 200 levels)"},
      {minuses, "expression nested too deeply (more than 200 levels)"},
      {std::string(1001, '9'), "number too long at position 1 (more than 1000 digits)"},
  };
  for (const Case& c : cases) {
    // Only the first 40 characters of the input go into a failure message, since the deep and
    // 1001-digit inputs are long.
    EXPECT_EQ(EvaluateDecimal(c.text, 10).err.Message(), c.error) << c.text.substr(0, 40);
  }
  // Nesting up to the limit is fine.
  std::string ok = std::string(kMaxDepth, '(') + "1" + std::string(kMaxDepth, ')');
  EXPECT_FALSE(EvaluateDecimal(ok, 10).err);
}

TEST(Rational, ValuesUpToTheSizeLimitAreExact) {
  // The exponents add to 16383, so 2^16383 needs 16384 bits, exactly the limit; one more factor of
  // 2, as in the refused cases, needs 16385 bits and fails. Zero decimal places is enough for an
  // integer remainder.
  Result<std::string> r =
      EvaluateDecimal("((2 ^ 4096) * (2 ^ 4096) * (2 ^ 4096) * (2 ^ 4095)) % 7", 0);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.value, "1");  // 2^16383 = 8^5461, and 8 = 1 mod 7
}

TEST(Rational, ResultBeyondDoubleIsAnError) {
  // 10^400 lies beyond the largest finite double, about 1.8e308, so only the conversion to double
  // fails; the comparison stops after the number's first two digits.
  Result<double> r = Evaluate("10 ^ 400");
  EXPECT_EQ(r.err.Message().substr(0, 23), "result out of range: 10");
  EXPECT_FALSE(EvaluateDecimal("10 ^ 400", 10).err);  // exact text is fine
}

}  // namespace
}  // namespace cv::snmpdeviceinfo::rational
