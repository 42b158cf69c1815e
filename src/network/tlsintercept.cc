/*
 * Decides whether TLS connections are re-signed by an inspecting device, working from certificate
 * chains that were already gathered. The cloud-probe overload flattens region results into
 * Observed entries. The span overload removes duplicate endpoints, tries the product-name rule,
 * then the shared-root rule, and FindingLine renders the result as one text line.
 * InspectingProduct and Names do case-insensitive word matching against the fixed Products list.
 */
#include "network/tlsintercept.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "network/endpoints.h"

namespace cv::tlsintercept {

namespace {

using text::Lower;

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether the lower-case text holds the lower-case word, standing alone when asked.
bool Names(std::string_view text, std::string_view word, bool whole_word) {
  // Every occurrence is tried, not just the first. In "reset eset", the hit of "eset" at 1 fails
  // the whole-word test, but the one at 6 passes.
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    if (!whole_word) return true;
    const size_t end = at + word.size();
    if ((at == 0 || !IsAlnum(text[at - 1])) && (end == text.size() || !IsAlnum(text[end]))) {
      return true;
    }
  }
  return false;
}

std::string RootKey(const http::CertName& root) {
  // The unit-separator byte keeps the pair unambiguous: CN "ab" with O "c" and CN "a" with O "bc"
  // give different keys.
  return root.CommonName + '\x1f' + root.Organization;
}

}  // namespace

const std::vector<Product>& Products() {
  // Words in lower case. The names are the ones these products put into the CA certificates they
  // generate (e.g. "Zscaler Root CA", "FortiGate CA", "DO_NOT_TRUST_FiddlerRoot", "ESET SSL Filter
  // CA", "Avast Web/Mail Shield Root").
  static const std::vector<Product> products = {
      {"Zscaler", {"zscaler"}},
      {"Fortinet", {"fortinet", "fortigate"}},
      {"Palo Alto Networks", {"palo alto networks", "paloaltonetworks"}},
      {"Netskope", {"netskope"}},
      {"Cisco Umbrella", {"cisco umbrella", "opendns"}},
      {"Symantec Blue Coat", {"blue coat", "bluecoat", "symantec"}},
      {"Sophos", {"sophos"}},
      {"Forcepoint", {"forcepoint", "websense"}},
      {"Check Point", {"check point", "checkpoint"}},
      {"Barracuda", {"barracuda"}},
      {"Skyhigh Web Gateway", {"skyhigh", "mcafee web gateway", "mcafee"}},
      {"iboss", {"iboss"}, true},
      {"Menlo Security", {"menlo security"}},
      {"Kaspersky", {"kaspersky"}},
      {"ESET", {"eset"}, true},
      {"Avast", {"avast"}},
      {"AVG", {"avg"}, true},
      {"Bitdefender", {"bitdefender"}},
      {"mitmproxy", {"mitmproxy"}},
      {"Fiddler", {"fiddler"}},
  };
  return products;
}

std::string_view InspectingProduct(const http::PeerChain& chain) {
  // The issuer and root names are lower-cased because every word in Products is lower case.
  const std::string names[] = {Lower(chain.Issuer.CommonName), Lower(chain.Issuer.Organization),
                               Lower(chain.Root.CommonName), Lower(chain.Root.Organization)};
  // List order is the priority: the first product, in Products order, with a word in any of the
  // four names is returned.
  for (const Product& p : Products()) {
    for (std::string_view word : p.words) {
      for (const std::string& n : names) {
        if (Names(n, word, p.whole_word)) return p.name;
      }
    }
  }
  return {};
}

Finding FindTLSInspection(std::span<const Observed> seen_in) {
  std::vector<const Observed*> seen;
  std::set<std::string> targets;
  for (const Observed& o : seen_in) {
    // Targets compare case-insensitively and only the first entry for each is kept, so later
    // regions' chains for the same endpoint are ignored.
    if (targets.insert(Lower(o.Target)).second) seen.push_back(&o);
  }
  Finding f;
  // Set before either rule, so a finding that is not inspected still reports how many chains were
  // checked.
  f.Handshakes = static_cast<int>(seen.size());

  // (a) A product by name; the one most endpoints show when there are several.
  std::map<std::string_view, std::vector<const Observed*>> by_product;
  for (const Observed* o : seen) {
    if (std::string_view p = InspectingProduct(o->Chain); !p.empty()) by_product[p].push_back(o);
  }
  if (!by_product.empty()) {
    // On a tie max_element keeps the first element, and the map is ordered by product name, so the
    // alphabetically first product wins. Root comes from that product's first endpoint.
    auto best = std::max_element(by_product.begin(), by_product.end(), [](auto& a, auto& b) {
      return a.second.size() < b.second.size();
    });
    f.Inspected = true;
    f.By = std::string(best->first);
    f.Root = http::DisplayName(best->second.front()->Chain.Root);
    f.Endpoints = static_cast<int>(best->second.size());
    return f;
  }

  // (b) One root for every organisation seen.
  std::set<std::string> orgs;
  std::map<std::string, std::set<std::string>> orgs_by_root;
  std::map<std::string, std::vector<const Observed*>> by_root;
  for (const Observed* o : seen) {
    std::string org = cloudconn::endpointOrganisation(o->Target);
    const std::string key = RootKey(o->Chain.Root);
    orgs.insert(org);
    orgs_by_root[key].insert(std::move(org));
    by_root[key].push_back(o);
  }
  // Fewer than two organisations cannot show a shared root, so the finding stays not inspected.
  if (orgs.size() < 2) return f;
  for (const auto& [key, root_orgs] : orgs_by_root) {
    // A root qualifies only if its endpoints cover every organisation seen. For example, endpoints
    // of three organisations all under root R give R a set equal to orgs, while a root serving two
    // of them does not. Roots are tried in key order and the first match is reported.
    if (root_orgs != orgs) continue;
    const http::CertName& root = by_root[key].front()->Chain.Root;
    f.Inspected = true;
    f.By = root.Organization.empty() ? root.CommonName : root.Organization;
    f.Root = http::DisplayName(root);
    f.Endpoints = static_cast<int>(by_root[key].size());
    return f;
  }
  return f;
}

Finding FindTLSInspection(std::span<const cloudconn::CloudConnectionResult> regions) {
  std::vector<Observed> seen;
  for (const cloudconn::CloudConnectionResult& r : regions) {
    for (const cloudconn::CloudCheckResult& c : r.Checks) {
      // Checks without a captured chain are skipped, so they count toward neither Handshakes nor
      // Endpoints.
      if (c.Issuer) seen.push_back(Observed{c.Target, *c.Issuer});
    }
  }
  return FindTLSInspection(std::span<const Observed>(seen));
}

std::string FindingLine(const Finding& f) {
  if (f.Inspected) {
    // The verb agrees with the count: 1 gives "1 endpoint chains" and 26 gives "26 endpoints
    // chain".
    return fmt::format(
        "WARN: TLS inspection by {}: {} {} to the root \"{}\"; exempt the service's host names "
        "from TLS inspection",
        f.By, f.Endpoints, f.Endpoints == 1 ? "endpoint chains" : "endpoints chain", f.Root);
  }
  // No chains at all is reported as not checked, rather than as not found.
  if (f.Handshakes == 0) return "TLS inspection: not checked (no TLS handshake completed)";
  return fmt::format("TLS inspection: not found (certificate chains of {} endpoint{} checked)",
                     f.Handshakes, f.Handshakes == 1 ? "" : "s");
}

}  // namespace cv::tlsintercept
