/*
 * Tests how TLS inspection is detected from the certificate chains seen on the service's
 * endpoints. InspectingProduct recognises a known inspecting product by words in the issuer or
 * root names. FindTLSInspection combines that with a rule about roots shared across organisations.
 * It accepts either Observed endpoint/chain pairs or per-region check results. FindingLine and the
 * JSON marshalling then render the resulting Finding for text and JSON output.
 */
#include "network/tlsintercept.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"

namespace cv::tlsintercept {
namespace {

using http::CertName;
using http::PeerChain;

// Endpoints of the three organisations.
constexpr const char* kSend = "https://send.corvane.com";
// The cases below treat kSend and kVellis as one organisation, kStorage and kToken as a second,
// and kCanon as a third; the rule counts organisations, not endpoints.
constexpr const char* kVellis = "https://eu.vellis.corvane.com";
constexpr const char* kStorage = "https://storage.googleapis.com";
constexpr const char* kToken = "https://securetoken.googleapis.com";
constexpr const char* kCanon = "https://canon.printerapps.corvane.com";

// Every chain built here passes an empty string as the third PeerChain field.
PeerChain Chain(CertName issuer, CertName root) { return PeerChain{issuer, root, ""}; }
// The issuer CN is the root CN with " Issuing" appended, and both carry organisation o, so two
// chains built from the same arguments share a root.
PeerChain Root(const std::string& cn, const std::string& o) {
  return Chain({cn + " Issuing", o}, {cn, o});
}

// Matching ignores case and looks at the common names and organisations of both issuer and root.
// The short product names in these cases must stand as whole words, so the same letters inside
// Preset, Ravgen or Gibbossa give no match. An ordinary public CA chain gives an empty string.
TEST(InspectingProduct, NamesInIssuerOrRoot) {
  struct Case {
    PeerChain chain;
    std::string product;
  };
  const std::vector<Case> cases = {
      {Chain({"mitmproxy", "mitmproxy"}, {"mitmproxy", "mitmproxy"}), "mitmproxy"},
      // any of the four names, in any case
      {Chain({"R3", "Let's Encrypt"}, {"Corp Root", "ZSCALER, INC."}), "Zscaler"},
      {Chain({"FortiGate CA", ""}, {"ISRG Root X1", "ISRG"}), "Fortinet"},
      {Chain({"Issuing", "palo alto networks"}, {"Root", ""}), "Palo Alto Networks"},
      {Chain({"DO_NOT_TRUST_FiddlerRoot", "DO_NOT_TRUST"}, {"x", ""}), "Fiddler"},
      {Chain({"x", ""}, {"Cisco Umbrella Root CA", "Cisco"}), "Cisco Umbrella"},
      {Chain({"Bluecoat Proxy", ""}, {"x", ""}), "Symantec Blue Coat"},
      // short names count as whole words only
      {Chain({"ESET SSL Filter CA", "ESET, spol. s r. o."}, {"x", ""}), "ESET"},
      {Chain({"Preset Reset CA", "Resetters"}, {"x", ""}), ""},
      {Chain({"AVG Web/Mail Shield Root", ""}, {"x", ""}), "AVG"},
      {Chain({"Ravgen CA", "Kavga"}, {"x", ""}), ""},
      {Chain({"iboss SSL", ""}, {"x", ""}), "iboss"},
      {Chain({"Gibbossa", ""}, {"x", ""}), ""},
      {Chain({"GTS CA 1C3", "Google Trust Services LLC"},
             {"GTS Root R1", "Google Trust Services LLC"}),
       ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InspectingProduct(c.chain), c.product)
        << c.chain.Issuer.CommonName << " / " << c.chain.Root.Organization;
  }
}

// A shared root counts only when every organisation that completed a handshake chains to it and
// there are at least two such organisations. A recognised product name counts even on one
// endpoint. Endpoints counts distinct endpoint URLs: the three observations in the
// repeated-endpoint case give 2. For a shared root, By is the root organisation and Root is "CN
// (Organisation)".
TEST(FindTLSInspection, TheRule) {
  struct Case {
    std::string name;
    std::vector<Observed> seen;
    bool inspected;
    std::string by, root;
    int endpoints;
  };
  // These are three ordinary roots, one per organisation, plus a corporate root that can stand in
  // front of all of them. The mitm chain is named by product.
  const PeerChain own = Root("Corvane Root", "Corvane");
  const PeerChain google = Root("GTS Root R1", "Google Trust Services LLC");
  const PeerChain makers = Root("Makers Root", "Printer Makers");
  const PeerChain proxy = Root("Corp Inspection Root", "Example Corp");
  const PeerChain mitm = Chain({"mitmproxy", "mitmproxy"}, {"mitmproxy", "mitmproxy"});
  const std::vector<Case> cases = {
      {"each organisation its own CA",
       {{kSend, own}, {kVellis, own}, {kStorage, google}, {kToken, google}, {kCanon, makers}},
       false,
       "",
       "",
       0},
      {"one root for every organisation",
       {{kSend, proxy}, {kStorage, proxy}, {kCanon, proxy}, {kVellis, proxy}},
       true,
       "Example Corp",
       "Corp Inspection Root (Example Corp)",
       4},
      {"one root for two organisations, all that completed a handshake",
       {{kSend, proxy}, {kToken, proxy}},
       true,
       "Example Corp",
       "Corp Inspection Root (Example Corp)",
       2},
      {"one organisation's names share a CA", {{kSend, proxy}, {kVellis, proxy}}, false, "", "", 0},
      {"a root shared by two organisations but not the third",
       {{kSend, proxy}, {kStorage, proxy}, {kCanon, makers}},
       false,
       "",
       "",
       0},
      {"a product by name, even on one endpoint among ordinary ones",
       {{kSend, own}, {kStorage, google}, {kCanon, mitm}},
       true,
       "mitmproxy",
       "mitmproxy",
       1},
      {"an endpoint in several regions counts once",
       {{kSend, mitm}, {kSend, mitm}, {kStorage, mitm}},
       true,
       "mitmproxy",
       "mitmproxy",
       2},
      {"no handshake", {}, false, "", "", 0},
  };
  for (const Case& c : cases) {
    // An empty span gives a not-inspected finding with zero endpoints.
    Finding f = FindTLSInspection(std::span<const Observed>(c.seen));
    EXPECT_EQ(f.Inspected, c.inspected) << c.name;
    EXPECT_EQ(f.By, c.by) << c.name;
    EXPECT_EQ(f.Root, c.root) << c.name;
    EXPECT_EQ(f.Endpoints, c.endpoints) << c.name;
  }
}

TEST(FindTLSInspection, OverRegionsJsonAndText) {
  cloudconn::CloudConnectionResult us, eu;
  const PeerChain mitm = Chain({"mitmproxy", "mitmproxy"}, {"mitmproxy", "mitmproxy"});
  // Each check lists endpoint, success, error text and an optional chain. The failed check has no
  // chain, so only two handshakes are counted across the two regions.
  us.Checks = {{kSend, true, "", mitm}, {kStorage, false, "dns: x", std::nullopt}};
  eu.Checks = {{kVellis, true, "", mitm}};
  const std::vector<cloudconn::CloudConnectionResult> regions = {us, eu};
  Finding f = FindTLSInspection(std::span<const cloudconn::CloudConnectionResult>(regions));
  EXPECT_EQ(f.Handshakes, 2);
  // Marshalling writes by, root and endpoints only for an inspected finding; Handshakes is never
  // written.
  EXPECT_EQ(*json::MarshalIndent(f, 0),
            R"({"inspected":true,"by":"mitmproxy","root":"mitmproxy","endpoints":2})");
  // The warning line uses Endpoints (distinct endpoints), By and Root.
  EXPECT_EQ(FindingLine(f),
            "WARN: TLS inspection by mitmproxy: 2 endpoints chain to the root \"mitmproxy\"; "
            "exempt the service's host names from TLS inspection");

  Finding none;
  none.Handshakes = 1;
  // A not-inspected finding marshals to the inspected field alone.
  EXPECT_EQ(*json::MarshalIndent(none, 0), R"({"inspected":false})");
  // Without inspection, the line reports Handshakes as the number of endpoints checked, with the
  // singular noun for 1. Zero handshakes gives "not checked" instead.
  EXPECT_EQ(FindingLine(none),
            "TLS inspection: not found (certificate chains of 1 endpoint checked)");
  none.Handshakes = 0;
  EXPECT_EQ(FindingLine(none), "TLS inspection: not checked (no TLS handshake completed)");
}

}  // namespace
}  // namespace cv::tlsintercept
