// Table definitions and selectors: any text must parse or give the documented error, and a
// selector must query a small fetched table without a crash or a read past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "snmpdeviceinfo/tables.h"

namespace {

const cv::snmpdeviceinfo::tables::TableValues& Fixture() {
  static const cv::snmpdeviceinfo::tables::TableValues v = [] {
    cv::snmpdeviceinfo::tables::TableValues t;
    t.tables["CounterTable"] = {
        {"Index", {"101", "112", "113", "122"}},
        {"Value", {"1000", "3", "4", "x"}},
        {"Name", {"Scan to E-mail/FTP", "Black Impressions ", "Color"}},
    };
    t.tables["Empty"] = {};
    return t;
  }();
  return v;
}

bool IsOid(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c != '.' && (c < '0' || c > '9')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace tables = cv::snmpdeviceinfo::tables;
  // A copy of exactly the input's size, so that the sanitizer sees any read past it.
  std::string text(reinterpret_cast<const char*>(data), size);

  cv::Result<tables::TableDefs> defs = tables::NewTableDefs({text});
  if (defs.err) {
    if (defs.err.Message() != "illegal format: table='" + text + "'") std::abort();
  } else {
    if (defs.value.tables.size() != 1) std::abort();
    const auto& columns = defs.value.tables.begin()->second;
    if (columns.empty()) std::abort();
    for (const auto& [name, oid] : columns) {
      if (name.empty() || !IsOid(oid)) std::abort();
    }
  }

  cv::Result<tables::tableSelectorInfo> sel = tables::getTableSelectorInfo(text);
  if (sel.err) {
    if (sel.err.Message() != "invalid format: " + text) std::abort();
  } else if (sel.value.tableName.empty() || sel.value.columnSeclector.empty() ||
             sel.value.valueColumn.empty()) {
    std::abort();
  }

  cv::Result<std::string> q = Fixture().Query(text);
  if (q.err && q.err.Message().empty()) std::abort();
  (void)tables::valMatchesSelector(text, text);
  return 0;
}
