/*
 * Holds the cloud endpoint table and derives from it the URLs for a region, display categories and
 * the organisation that runs a host. Table addresses carry the "{maker}" placeholder, and
 * ExpandAddress replaces it with kMakerDomain as urlsForRegion picks each row's regional or
 * default address. determineCategory and endpointOrganisation accept any URL or host text. They
 * lower-case it and match it against host names and labels from the header, so table rows and
 * other endpoints go through the same rules.
 */
#include "network/endpoints.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"

namespace cv::cloudconn {

// Regional addresses put the region code in front of the default host name, so that a rule that
// looks for a service's host name (send.<maker>) or label (printerapps) holds in every region.
#define CV_REGIONAL(host) \
  "https://eu." host ".{maker}", "https://uk." host ".{maker}", "https://au." host ".{maker}"

// Row order is the order of urlsForRegion's output. The macro fills the eu, uk and au columns in
// that order, before ca. A row whose ca column is empty sends ca to the default address.
const std::array<EndpointRow, kEndpointCount> kEndpointTable = {{
    // Common to every region.
    {"Region directory of the cloud platform", "https://regions.platform.{maker}", "", "", "", "",
     kCategoryCore},
    {"Update service of the cloud platform", "https://updates.platform.{maker}", "", "", "", "",
     kCategoryCore},
    {"Update service of the cloud products", "https://updates.{maker}", "", "", "", "",
     kCategoryCore},
    {"Corvane login service", "https://login.{maker}", "", "", "", "", kCategoryDevices},
    {"Google secure-token service", "https://securetoken.googleapis.com", "", "", "", "",
     kCategoryIdentity},
    {"Google Identity Toolkit service", "https://identitytoolkit.googleapis.com", "", "", "", "",
     kCategoryIdentity},
    {"Google APIs front end", "https://www.googleapis.com", "", "", "", "", kCategoryIdentity},
    {"Google Cloud Storage", "https://storage.googleapis.com", "", "", "", "", kCategoryStorage},
    {"Package download service of the cloud products", "https://packages.{maker}", "", "", "", "",
     kCategoryCore},
    // Per region; ca has its own addresses for these five.
    {"Vellis web service", "https://vellis.{maker}", CV_REGIONAL("vellis"),
     "https://ca.vellis.{maker}", kCategoryCore},
    {"Tarrow web service", "https://tarrow.{maker}", CV_REGIONAL("tarrow"),
     "https://ca.tarrow.{maker}", kCategoryCore},
    {"Web service of the cloud platform", "https://web.platform.{maker}",
     CV_REGIONAL("web.platform"), "https://ca.web.platform.{maker}", kCategoryCore},
    {"Cloud-node service of the cloud platform", "https://nodes.platform.{maker}",
     CV_REGIONAL("nodes.platform"), "https://ca.nodes.platform.{maker}", kCategoryCore},
    {"Send service", "https://send.{maker}", CV_REGIONAL("send"), "https://ca.send.{maker}",
     kCategoryStorage},
    // Per region (eu, uk, au); ca and the default share the default addresses.
    {"Printer-app service for Canon devices", "https://canon.printerapps.{maker}",
     CV_REGIONAL("canon.printerapps"), "", kCategoryDevices},
    {"Printer-app service for Epson devices", "https://epson.printerapps.{maker}",
     CV_REGIONAL("epson.printerapps"), "", kCategoryDevices},
    {"Printer-app service for Fujifilm devices", "https://fujifilm.printerapps.{maker}",
     CV_REGIONAL("fujifilm.printerapps"), "", kCategoryDevices},
    {"Printer-app service for Fuji Xerox devices", "https://fujixerox.printerapps.{maker}",
     CV_REGIONAL("fujixerox.printerapps"), "", kCategoryDevices},
    {"Printer-app service for HP devices (OXP)", "https://hp-oxp.printerapps.{maker}",
     CV_REGIONAL("hp-oxp.printerapps"), "", kCategoryDevices},
    {"Printer-app service for Konica Minolta devices", "https://konicaminolta.printerapps.{maker}",
     CV_REGIONAL("konicaminolta.printerapps"), "", kCategoryDevices},
    {"Printer-app service for Kyocera devices", "https://kyocera.printerapps.{maker}",
     CV_REGIONAL("kyocera.printerapps"), "", kCategoryDevices},
    {"Printer-app service for LESF devices", "https://lesf.printerapps.{maker}",
     CV_REGIONAL("lesf.printerapps"), "", kCategoryDevices},
    {"Printer-app service for Ricoh devices", "https://ricoh.printerapps.{maker}",
     CV_REGIONAL("ricoh.printerapps"), "", kCategoryDevices},
    {"Printer-app service for Sharp devices", "https://sharp.printerapps.{maker}",
     CV_REGIONAL("sharp.printerapps"), "", kCategoryDevices},
    {"Printer-app service for Toshiba devices", "https://toshiba.printerapps.{maker}",
     CV_REGIONAL("toshiba.printerapps"), "", kCategoryDevices},
    {"Printer-app service for Xerox devices", "https://xerox.printerapps.{maker}",
     CV_REGIONAL("xerox.printerapps"), "", kCategoryDevices},
}};

#undef CV_REGIONAL

namespace {

using text::Lower;

// Matched literally; ExpandAddress replaces every occurrence.
constexpr std::string_view kMakerPlaceholder = "{maker}";

bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

// For example, "send" gives "send." followed by kMakerDomain.
std::string MakerHost(std::string_view label) {
  std::string out(label);
  out += '.';
  out += kMakerDomain;
  return out;
}

// The search resumes after the inserted domain, so the replacement text is never scanned again.
// Every placeholder is replaced, and an address without one comes back unchanged.
std::string ExpandAddress(std::string_view address) {
  std::string out(address);
  for (size_t at = out.find(kMakerPlaceholder); at != std::string::npos;
       at = out.find(kMakerPlaceholder, at + kMakerDomain.size())) {
    out.replace(at, kMakerPlaceholder.size(), kMakerDomain);
  }
  return out;
}

// Only the exact lower-cased names eu, uk, au and ca select a column. A row whose column is empty,
// and every row for any other region, falls back to the default address. Region "CA" on a
// printer-app row therefore gets the default address, because that row's ca column is empty.
std::vector<std::string> urlsForRegion(std::string_view region) {
  const std::string r = Lower(region);
  std::vector<std::string> urls;
  urls.reserve(kEndpointTable.size());
  for (const EndpointRow& row : kEndpointTable) {
    std::string_view regional;
    if (r == "eu") {
      regional = row.eu;
    } else if (r == "uk") {
      regional = row.uk;
    } else if (r == "au") {
      regional = row.au;
    } else if (r == "ca") {
      regional = row.ca;
    }
    urls.push_back(ExpandAddress(regional.empty() ? row.address : regional));
  }
  return urls;
}

std::string determineCategory(std::string_view endpoint) {
  const std::string e = Lower(endpoint);
  if (Contains(e, kStorageHost) || Contains(e, MakerHost(kSendHostLabel))) {
    return std::string(kCategoryStorage);
  }
  if (Contains(e, MakerHost(kLoginHostLabel)) || Contains(e, kPrinterAppLabel)) {
    return std::string(kCategoryDevices);
  }
  if (Contains(e, kIdentityAPIDomain) || Contains(e, kSecureTokenLabel) ||
      Contains(e, kIdentityToolkitLabel)) {
    return std::string(kCategoryIdentity);
  }
  if (!Contains(e, kMakerDomain)) return std::string(kCategoryOther);
  return std::string(kCategoryCore);
}

std::string endpointOrganisation(std::string_view endpoint) {
  std::string host = Lower(endpoint);
  // The scheme is removed, then the text is cut at the first port, path, query or fragment
  // character, which leaves the host.
  if (size_t scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
  host = host.substr(0, host.find_first_of(":/?#"));
  // Matches the domain itself, or a host that ends in "." followed by the domain. A host that ends
  // in the domain's letters with no dot before them does not match.
  auto under = [&host](std::string_view domain) {
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
  };
  if (under(kIdentityAPIDomain)) return std::string(kOrgIdentityStorage);
  if (under(kMakerDomain)) {
    // Printer-app hosts are recognised by "printerapps." anywhere in the host.
    return std::string(Contains(host, std::string(kPrinterAppLabel) + ".") ? kOrgPrinterMakers
                                                                           : kOrgPrintService);
  }
  // Otherwise the host's last two labels are returned: "a.b.example.org" gives "example.org". A
  // host with a single dot, with no dot, or whose only dot comes first is returned whole.
  size_t last = host.rfind('.');
  if (last == std::string::npos || last == 0) return host;
  size_t before = host.rfind('.', last - 1);
  return before == std::string::npos ? host : host.substr(before + 1);
}

}  // namespace cv::cloudconn
