// The one table of reason codes: every code a finding can carry, with what to do about it in the
// administrator's words and the anchor of its section in the troubleshooting guide. A code of an
// OK finding has no advice. "{maker}" stands for the service's domain and "{ports}" for the edge
// node's ports; a code, once published, is never renamed (scripts and fleet tools key on it).
#include "report/reasons.h"

namespace cv::report {

namespace {

// Rows are grouped by the check they belong to, and the placeholders stay in the text as written;
// nothing here replaces them. Several codes share one anchor, such as the two SNMP codes and the
// three non-OK printer-status codes, so they lead to the same section of the guide. A row with
// both advice and anchor empty marks an OK finding.
constexpr ReasonRow kReasons[] = {
    // basic
    {"host.ok", "", ""},
    {"host.name-too-long",
     "Rename the computer to at most 15 characters (Settings > System > About > Rename this PC); "
     "longer names are cut short on the network",
     "host-name-too-long"},
    {"host.name-unknown",
     "The computer's name could not be read: run the tool again as a user who can read it, and "
     "check that the computer has a name",
     "host-name-unknown"},
    {"host.os-ok", "", ""},
    {"host.os-info-incomplete",
     "Part of the operating system's information could not be read: run the tool again from an "
     "administrator's prompt",
     "host-os-info"},
    // network: web gateways
    {"gateway.none", "", ""},
    {"gateway.check-failed",
     "The web-gateway agents could not be looked for: run the tool again from an administrator's "
     "prompt, and look at the details in the log bundle",
     "gateway-check-failed"},
    {"gateway.zscaler.active",
     "A Zscaler agent is active: ask its administrator to exempt *.{maker} and the printers' "
     "addresses from tunnelling and TLS inspection",
     "gateway-zscaler"},
    {"gateway.fortinet.detected",
     "The network's gateway is a Fortinet device: make sure its web filter and TLS inspection "
     "exempt *.{maker}",
     "gateway-fortinet"},
    {"gateway.detected",
     "A web-gateway agent intercepts traffic: ask its administrator to exempt *.{maker} from "
     "tunnelling and TLS inspection",
     "gateway-detected"},
    {"gateway.tls-inspection",
     "The cloud's connections are TLS-inspected: exempt the service's host names (*.{maker}, "
     "*.googleapis.com) from TLS inspection in the proxy or firewall",
     "gateway-tls-inspection"},
    // network: cloud
    {"cloud.reachable", "", ""},
    {"cloud.unreachable",
     "Allow outbound HTTPS (TCP 443) to *.{maker} and *.googleapis.com in the firewall or proxy",
     "cloud-unreachable"},
    {"cloud.dns",
     "The cloud's host names do not resolve: check the computer's DNS servers (ipconfig /all) and "
     "that they resolve public names such as login.{maker}",
     "cloud-dns"},
    {"cloud.timeout",
     "Connections to the cloud time out: a firewall drops outbound HTTPS (TCP 443); allow it to "
     "*.{maker} and *.googleapis.com",
     "cloud-timeout"},
    {"cloud.tls",
     "The TLS connection to the cloud failed: a proxy or firewall may inspect or block TLS; exempt "
     "*.{maker} from TLS inspection and allow TLS 1.2 or later",
     "cloud-tls"},
    {"cloud.proxy",
     "The proxy refused or could not be reached: check HTTPS_PROXY (host, port, credentials) or "
     "ask the proxy's administrator to allow *.{maker}",
     "cloud-proxy"},
    {"cloud.revocation",
     "The certificates' revocation could not be checked: allow the computer to reach the "
     "certificate authorities' CRL and OCSP servers (HTTP, TCP 80)",
     "cloud-revocation"},
    {"network.system-proxy",
     "Windows' proxy settings name a proxy that the checks did not use: set HTTPS_PROXY to the "
     "same proxy and run the tool again",
     "network-system-proxy"},
    // edge node ports
    {"port.open", "", ""},
    {"port.closed",
     "Open the edge node's ports ({ports}) from this computer in the edge node's and the "
     "network's firewalls, and check that the edge node is running",
     "port-closed"},
    {"port.error",
     "A port could not be checked: check the edge node's address and that this computer can "
     "reach it, then run the tool again",
     "port-error"},
    // printer protocols and status
    {"printer.raw.ok", "", ""},
    {"printer.raw.closed",
     "Turn on RAW printing (port 9100) on the printer's web page, and allow TCP 9100 from this "
     "computer to the printer",
     "printer-raw"},
    {"printer.ipp.ok", "", ""},
    {"printer.ipp.none",
     "Turn on IPP (or IPP over TLS) on the printer's web page, and allow TCP 631 (and 443) from "
     "this computer to the printer",
     "printer-ipp"},
    {"printer.snmp.ok", "", ""},
    {"printer.snmp.timeout",
     "Set the printer's SNMP read community to public, or give the site's community with "
     "--community, and allow UDP 161 from this computer to the printer",
     "printer-snmp"},
    {"printer.snmp.failed",
     "The printer answered SNMP without what the check needs: turn on SNMP (v1/v2c) with the "
     "Printer MIB on the printer's web page",
     "printer-snmp"},
    {"printer.status.ok", "", ""},
    {"printer.status.attention",
     "The printer reports a condition to look at (paper, toner, a cover): see the printer's panel "
     "or web page",
     "printer-status"},
    {"printer.status.down",
     "The printer reports itself down or offline: look at its panel, clear the error and run the "
     "tool again",
     "printer-status"},
    {"printer.status.unavailable",
     "The printer's status could not be read over SNMP: check that the printer is on, that UDP 161 "
     "is allowed and that its read community is public",
     "printer-status"},
    // groups that did not deliver
    {"check.not-finished",
     "A check did not finish: look at the rows marked [TIMEOUT] (an address that does not answer, "
     "a firewall that drops instead of refusing) or [ABORTED], then run the tool again",
     "check-not-finished"},
};

}  // namespace

// A linear scan in table order that returns the address of the first row whose code equals the
// argument. That address points into the static table, so it stays valid for the program's life.
const ReasonRow* FindReason(std::string_view code) {
  for (const ReasonRow& row : kReasons) {
    // Matching is exact and case-sensitive: "Host.ok" does not match "host.ok".
    if (row.code == code) return &row;
  }
  // An unknown code, including an empty one, gives null. Callers have to handle that before
  // reading the row.
  return nullptr;
}

// A view over the whole table in declaration order, with no copy. Its size is the number of rows
// declared above.
std::span<const ReasonRow> AllReasons() { return kReasons; }

}  // namespace cv::report
