// Internal to the device information probe: its steps and the seams through which tests replace
// the catalogue, the resolver, the HTTP client and the TCP connect. Not for other callers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "http/httpclient.h"
#include "http/httputils.h"
#include "platform/lookup.h"
#include "snmp/snmp.h"
#include "snmpdeviceinfo/devicedef.h"
#include "snmpdeviceinfo/deviceinfo.h"

namespace cv::snmpdeviceinfo::detail {

// TCP connect time limit per common port.
inline constexpr std::chrono::seconds kPortTimeout{5};
// The web page request: overall limit, connect limit and TCP keep-alive, TLS handshake limit,
// wait for an interim 100 answer, redirects followed.
inline constexpr std::chrono::seconds kWebTimeout{30};
inline constexpr std::chrono::seconds kWebConnectTimeout{30};
inline constexpr std::chrono::seconds kWebKeepAlive{30};
inline constexpr std::chrono::seconds kWebHandshakeTimeout{10};
inline constexpr std::chrono::seconds kWebContinueTimeout{1};
inline constexpr int kWebMaxRedirects = 10;
// What the web page and port probes leave of the caller's time, for the rest of the probe.
inline constexpr std::chrono::seconds kOutsideProbeMargin{1};

// Builds the HTTP client of the web page request.
using HttpClientFactory =
    std::function<Result<std::shared_ptr<http::Client>>(http::TransportOptions)>;
// Connects to "host:port" and closes the connection at once; no error when it was accepted.
using DialFunc =
    std::function<Error(const Context& ctx, const std::string& address, Clock::duration timeout)>;

// What the probe reaches outside SNMP. Empty members take the real ones: probeCatalogue(),
// the system resolver, http::NewTransport and platform::DialTcp.
struct ProbeEnv {
  const Catalogue* catalogue = nullptr;
  platform::HostLookup* lookup = nullptr;
  HttpClientFactory httpClient;
  DialFunc dial;
  // Bounds the web page and port probes (less kOutsideProbeMargin); the SNMP steps keep their
  // own limits.
  Context ctx;
};

// The whole probe with replaceable surroundings.
[[nodiscard]] Result<std::optional<DeviceDescription>> probeDeviceInfo(const snmp::DeviceConn& conn,
                                                                       const ProbeEnv& env);

// The make code of the first row of the make table with a word that stands, in any letter case
// and between white space or text ends, in "sysDescr hrDeviceDescr printerName"; RISO by its
// product names first. Fails with "Could not find make in '%s'".
[[nodiscard]] Result<std::string> extractMakeFromStdMibs(std::string_view printerName,
                                                         std::string_view hrDeviceDescr,
                                                         std::string_view sysDescr);

// The model part of a sysDescr: its words up to the first ",", ";" or "/" and before the first
// word of a version or firmware ("version", "Rev.00.69", "2.20", "V11.01"), so
// "Dell S5830dn version NH62" gives "Dell S5830dn". Empty when that is a make alone ("EPSON").
std::string modelFromSysDescr(std::string_view sysDescr);

// The PDL names of the interpreter table (RFC 3805 prtInterpreterTable), in table order; empty
// when the table cannot be read.
std::vector<std::string> fetchPDLs(const snmp::AgentConnection& conn);

// The PDL name of one interpreter (family is the RFC 3805 prtInterpreterLangFamily number), or
// empty for none.
std::string interpreterTableEntryToPDL(int64_t family, std::string_view level,
                                       std::string_view description);

// The physical address of the first Ethernet interface (ifType 6 or 7) as "aa:bb:cc:dd:ee:ff";
// empty when there is none or it is not 6 bytes long.
[[nodiscard]] Result<std::string> fetchMacAddress(const snmp::AgentConnection& conn);

// Whether a media path of the Printer MIB is a duplex one (prtMediaPathType 3 or 4).
[[nodiscard]] Result<bool> fetchDuplex(const snmp::AgentConnection& conn);

// The first name of a reverse lookup of the address without trailing dots, else the address
// text; empty without an address.
std::string bestHostname(const std::optional<std::string>& address, platform::HostLookup& lookup);

// The options of the web page request's own client.
http::TransportOptions webTransportOptions();

// "http://ADDRESS/" (IPv6 in brackets) when the device answers it with a status below 400 or
// with 401, else empty. Only the headers of the answer are read.
std::string webManagementURL(const std::string& address, const HttpClientFactory& factory);
// The same, ending (empty) when `bound` ends first.
std::string webManagementURL(const Context& bound, const std::string& address,
                             const HttpClientFactory& factory);

// Whether "address:port" ("[address]:port" for IPv6) accepts a TCP connection within 5 s.
bool isPortOpen(const std::string& address, int port, const DialFunc& dial);
bool isPortOpen(const Context& bound, const std::string& address, int port, const DialFunc& dial);

// isPortOpen for every common port at once; the open ones in list order.
std::vector<int> commonPortsOpen(const std::string& address, const DialFunc& dial);
// The same, bounded by `bound`: a test still running when it ends counts as closed.
std::vector<int> commonPortsOpen(const Context& bound, const std::string& address,
                                 const DialFunc& dial);
// The context of the web page and port probes: the caller's, ending kOutsideProbeMargin before
// the caller's deadline when it has one.
std::pair<Context, CancelFunc> outsideProbeContext(const Context& caller);

}  // namespace cv::snmpdeviceinfo::detail
