// MIB expressions and the rational evaluator: any text must evaluate or give an error, never
// crash, hang or exhaust memory (deep nesting and huge powers are refused with an error).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "snmpdeviceinfo/expression.h"
#include "snmpdeviceinfo/rational.h"

namespace {

const cv::snmpdeviceinfo::expression::FetchedVals& Fixture() {
  static const cv::snmpdeviceinfo::expression::FetchedVals v = [] {
    cv::snmpdeviceinfo::expression::FetchedVals f;
    f.standardMIBValues = {
        {".1.1", "3f800000"}, {".1.2", "48502c0a3b20783b"}, {".1.3", "12345"}, {".1.4", "zz"},
        {".1.5", "-7"},
    };
    f.tableValues.tables["CounterTable"] = {
        {"Index", {"101", "112", "113"}},
        {"Value", {"1000", "3", "x"}},
    };
    return f;
  }();
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace expression = cv::snmpdeviceinfo::expression;
  namespace rational = cv::snmpdeviceinfo::rational;
  // A copy of exactly the input's size, so that the sanitizer sees any read past it.
  std::string text(reinterpret_cast<const char*>(data), size);

  cv::Result<double> n = rational::Evaluate(text);
  if (n.err ? n.err.Message().empty() : !std::isfinite(n.value)) std::abort();

  cv::Result<expression::ExtractedMIBs> mibs = expression::ExtractMIBs({text}, {});
  if (mibs.err) std::abort();  // no table definitions: nothing to refuse

  cv::Result<expression::EvalResult> r = Fixture().Eval(text);
  if (r.err && r.err.Message().empty()) std::abort();
  if (!r.err && !r.value.IsText() && !std::isfinite(r.value.Number())) std::abort();
  return 0;
}
