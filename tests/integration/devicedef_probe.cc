// devicedef_probe: opens an SNMP connection through the program's own factory, chooses a device
// definition of each built-in catalogue and evaluates the collector definition's total output,
// for the device definition end-to-end test (devicedef_test.sh). It talks to loopback addresses
// only.
//
//   devicedef_probe [--port N] [--community C] [--timeout MS] HOST
//
// Prints one line: "probe=<name> collector=<name> total=<number>", where a name is "none" when
// the device has no Printer MIB and "error(<message>)" when matching failed, and the total is
// "error(<message>)" when its expression fails and "-" without a definition.
// Exit status 0 unless the arguments are wrong, the address is not a loopback one or the
// connection cannot be opened (then "open error: <message>" and status 1).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/udp.h"
#include "snmp/snmp.h"
#include "snmpdeviceinfo/devicedef.h"
#include "snmpdeviceinfo/expression.h"

namespace {

using namespace cv;
using namespace cv::snmpdeviceinfo;

std::string NameOf(const Result<std::optional<DeviceDef>>& r) {
  if (r.err) return "error(" + r.err.Message() + ")";
  return r.value ? r.value->Name : "none";
}

std::string Total(const snmp::AgentConnection& conn, const std::optional<DeviceDef>& def) {
  if (!def) return "-";
  const std::string& expr = def->Counters.TotalOutput.Total;
  Result<expression::MibEvaluator> ev =
      expression::NewMibEvaluatorFromExpressions({expr}, def->Counters.SNMPTable);
  if (ev.err) return "error(" + ev.err.Message() + ")";
  Result<expression::FetchedVals> vals = ev.value.Fetch(conn);
  if (vals.err) return "error(" + vals.err.Message() + ")";
  Result<expression::EvalResult> r = vals.value.Eval(expr);
  if (r.err) return "error(" + r.err.Message() + ")";
  return fmt::format("{}", r.value.Number());
}

int Usage() {
  std::fprintf(stderr, "usage: devicedef_probe [--port N] [--community C] [--timeout MS] HOST\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  snmp::DeviceConn dc;
  uint16_t port = snmp::kDefaultPort;
  dc.Timeout = std::chrono::milliseconds(2000);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "--port" && hasValue) {
      port = static_cast<uint16_t>(std::stoi(args[++i]));
    } else if (a == "--community" && hasValue) {
      dc.Community = args[++i];
    } else if (a == "--timeout" && hasValue) {
      dc.Timeout = std::chrono::milliseconds(std::stoi(args[++i]));
    } else if (a.starts_with("--")) {
      return Usage();
    } else if (dc.DeviceIP.empty()) {
      dc.DeviceIP = a;
    } else {
      return Usage();
    }
  }
  if (dc.DeviceIP.empty()) return Usage();
  if (!dc.DeviceIP.starts_with("127.") && dc.DeviceIP != "::1") {
    std::fprintf(stderr, "%s is not a loopback address\n", dc.DeviceIP.c_str());
    return 2;
  }

  Result<std::shared_ptr<snmp::AgentConnection>> conn = snmp::openAgentConnection(dc, port);
  if (conn.err) {
    std::printf("open error: %s\n", conn.err.Message().c_str());
    return 1;
  }
  Result<std::optional<DeviceDef>> probe = getBestMatchDevice(probeCatalogue(), *conn.value);
  Result<std::optional<DeviceDef>> collector =
      getBestMatchDevice(collectorCatalogue(), *conn.value);
  std::printf("probe=%s collector=%s total=%s\n", NameOf(probe).c_str(), NameOf(collector).c_str(),
              Total(*conn.value, collector.value).c_str());
  return 0;
}
