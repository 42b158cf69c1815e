// tlsintercept: whether something between the computer and the cloud re-signs its TLS
// connections (an inspecting proxy or firewall whose root certificate the computer trusts).
//
// Such a device passes every reachability probe, yet the print service's own connections, which
// check certificates more strictly or pin them, fail. The finding works on the certificate chains
// the cloud probe's handshakes already saw (no connection of its own). A connection is inspected
// when
//   (a) the leaf's issuer or the chain's root names a known inspecting product (kProducts: CN or
//       O, case-insensitive), or
//   (b) endpoints of different organisations (endpointOrganisation: the print service, the
//       printer makers, the identity and storage services) all chain to one and the same root,
//       which no public CA does for all of them: one root that endpoints of every organisation
//       seen chain to, with at least two organisations seen. The root is known by its name (the
//       fingerprint is there only when the server sent the root).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "http/certchain.h"
#include "network/cloudconn.h"

namespace cv::tlsintercept {

// A product and the words that name it in a certificate. A word marked whole must stand alone
// (letters and digits neither side): "ESET" is not in "Reset".
struct Product {
  std::string_view name;  // as reported
  std::vector<std::string_view> words;
  bool whole_word = false;
};
const std::vector<Product>& Products();

// The product named by the chain's issuer or root, or empty.
[[nodiscard]] std::string_view InspectingProduct(const http::PeerChain& chain);

struct Finding {
  bool Inspected = false;
  std::string By;     // the product, or (rule b) the root's organisation or name
  std::string Root;   // the root's name (http::DisplayName)
  int Endpoints = 0;  // distinct endpoints whose chain shows it
  // Distinct endpoints with a chain at all (not in JSON).
  int Handshakes = 0;

  static constexpr std::string_view kTypeName = "tlsintercept.Finding";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Inspected", "inspected", Inspected);
    v.Field("By", "by", By, json::kOmitEmpty);
    v.Field("Root", "root", Root, json::kOmitEmpty);
    v.Field("Endpoints", "endpoints", Endpoints, json::kOmitEmpty);
  }
};

// One endpoint and the chain its handshake showed.
struct Observed {
  std::string Target;  // URL or host name
  http::PeerChain Chain;
};

// The rule over what the handshakes saw; an endpoint listed twice (several regions) counts once,
// with its first chain.
[[nodiscard]] Finding FindTLSInspection(std::span<const Observed> seen);
// The same over the cloud probe's regions (entries without a chain are left out).
[[nodiscard]] Finding FindTLSInspection(std::span<const cloudconn::CloudConnectionResult> regions);

// The line of `network cloud`'s text output:
//   WARN: TLS inspection by mitmproxy: 26 endpoints chain to the root "mitmproxy"; exempt the
//   service's host names from TLS inspection
//   TLS inspection: not found (certificate chains of 26 endpoints checked)
//   TLS inspection: not checked (no TLS handshake completed)
[[nodiscard]] std::string FindingLine(const Finding& f);

}  // namespace cv::tlsintercept
