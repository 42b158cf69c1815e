// deviceinfo_probe: runs the device information probe, or one of its outside steps, against a
// device and prints the result, for the probe's end-to-end test (deviceinfo_test.sh). It talks
// to loopback addresses only.
//
//   deviceinfo_probe probe HOST [--community C] [--timeout MS]
//       the whole probe: one "Field=value" line per DeviceDescription field (lists in square
//       brackets, separated by spaces), "none" for a device without the Printer MIB, or
//       "error=<message>"
//   deviceinfo_probe web ADDRESS     "url=<web management URL>"
//   deviceinfo_probe ports ADDRESS   "open=[<ports>]"
//
// Every run ends with "ms=<elapsed> maxrss_kb=<peak resident size>". -v logs at DEV level on
// standard error. Exit status 0 unless the arguments are wrong or an address is not a loopback
// one (host names are resolved by the system first: use the test namespace's /etc/hosts).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/cvlog.h"
#include "base/iptext.h"
#include "platform/lookup.h"
#include "snmpdeviceinfo/deviceinfo.h"
#include "snmpdeviceinfo/deviceinfo_internal.h"

namespace {

using namespace cv;

bool IsLoopback(const std::string& text) {
  std::optional<iptext::IpText> ip = iptext::ParseIpText(text);
  if (!ip) return false;
  if (ip->is_v4) return ip->bytes[0] == 127;
  std::array<uint8_t, 16> one{};
  one[15] = 1;
  return ip->bytes == one;
}

// True when every address of the host is a loopback one.
bool OnlyLoopback(const std::string& host) {
  std::string h = host;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  Result<std::vector<std::string>> addrs = platform::SystemHostLookup().LookupHost(Background(), h);
  if (addrs.err) return true;  // nothing to talk to
  for (const std::string& a : addrs.value) {
    if (!IsLoopback(a)) return false;
  }
  return true;
}

template <typename T>
std::string List(const std::vector<T>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += fmt::format("{}", items[i]);
  }
  return out + "]";
}

int Usage() {
  std::fprintf(stderr,
               "usage: deviceinfo_probe [-v] probe HOST [--community C] [--timeout MS]\n"
               "       deviceinfo_probe [-v] web ADDRESS | ports ADDRESS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "-v") {
    cvlog::SetOutput(cvlog::StandardError());
    cvlog::SetLevel(cvlog::Level::kDev);
    args.erase(args.begin());
  } else {
    cvlog::SetLevel(cvlog::Level::kNone);
  }
  if (args.size() < 2) return Usage();
  const std::string cmd = args[0];
  const std::string host = args[1];
  std::string community;
  std::chrono::milliseconds timeout{2000};
  for (size_t i = 2; i + 1 < args.size(); i += 2) {
    if (args[i] == "--community") {
      community = args[i + 1];
    } else if (args[i] == "--timeout") {
      timeout = std::chrono::milliseconds(std::stol(args[i + 1]));
    } else {
      return Usage();
    }
  }
  if (!OnlyLoopback(host)) {
    std::fprintf(stderr, "%s is not a loopback address\n", host.c_str());
    return 2;
  }

  const auto start = std::chrono::steady_clock::now();
  if (cmd == "probe") {
    auto r = snmpdeviceinfo::ProbeDeviceInfo(host, community, timeout, nullptr);
    if (r.err) {
      fmt::print("error={}\n", r.err.Message());
    } else if (!r.value) {
      fmt::print("none\n");
    } else {
      const snmpdeviceinfo::DeviceDescription& d = *r.value;
      fmt::print("IPAddress={}\nHostname={}\nMake={}\nModel={}\nSerialNumber={}\nMacAddress={}\n",
                 d.IPAddress, d.Hostname, d.Make, d.Model, d.SerialNumber, d.MacAddress);
      fmt::print("Firmware={}\nMemoryMb={}\nDuplex={}\nSupportedPDLs={}\n", d.Firmware, d.MemoryMb,
                 d.Duplex, List(d.SupportedPDLs));
      fmt::print("WebManagementURL={}\nCommonPortsOpen={}\ndeviceDefName={}\n", d.WebManagementURL,
                 List(d.CommonPortsOpen), d.deviceDefName);
    }
  } else if (cmd == "web") {
    fmt::print("url={}\n", snmpdeviceinfo::detail::webManagementURL(host, nullptr));
  } else if (cmd == "ports") {
    fmt::print("open={}\n", List(snmpdeviceinfo::detail::commonPortsOpen(host, nullptr)));
  } else {
    return Usage();
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  fmt::print("ms={} maxrss_kb={}\n", ms, ru.ru_maxrss);
  std::fflush(stdout);
  return 0;
}
