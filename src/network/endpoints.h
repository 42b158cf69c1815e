// The cloud endpoints that the print services need, per region, and their display categories.
//
// Every address lives here: the maker's services under one maker domain (kMakerDomain) and the
// outside identity and storage services at their public host names. The table keeps its rows in
// a fixed order: 9 common endpoints, then 17 whose address depends on the region. The category
// rules (determineCategory) read the same host names, so changing an address here changes both.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace cv::cloudconn {

// The domain under which all of the maker's services are published.
inline constexpr std::string_view kMakerDomain = "corvane.com";

// Outside services, at their public host names.
inline constexpr std::string_view kIdentityAPIDomain = "googleapis.com";
inline constexpr std::string_view kSecureTokenLabel = "securetoken";
inline constexpr std::string_view kIdentityToolkitLabel = "identitytoolkit";
inline constexpr std::string_view kStorageHost = "storage.googleapis.com";

// Host names of the maker's services, relative to kMakerDomain.
inline constexpr std::string_view kLoginHostLabel = "login";  // login.<maker>
inline constexpr std::string_view kSendHostLabel = "send";    // send.<maker>, <region>.send.<maker>
// The label shared by every per-manufacturer printer-app host: <make>.printerapps.<maker>.
inline constexpr std::string_view kPrinterAppLabel = "printerapps";

// Display categories.
inline constexpr std::string_view kCategoryCore = "Core Corvane";
inline constexpr std::string_view kCategoryDevices = "Devices & Apps";
inline constexpr std::string_view kCategoryIdentity = "Identity & Auth";
inline constexpr std::string_view kCategoryStorage = "Scanning & Storage";
inline constexpr std::string_view kCategoryOther = "Other";
// Known to the report, given to no endpoint.
inline constexpr std::string_view kCategoryNotifications = "Notifications";

// One row of the endpoint table. Addresses are HTTPS origins in which "{maker}" stands for
// kMakerDomain. An empty regional address means the region uses the default address.
struct EndpointRow {
  std::string_view role;
  std::string_view address;  // default (us and unknown regions)
  std::string_view eu;
  std::string_view uk;
  std::string_view au;
  std::string_view ca;
  std::string_view category;
};

inline constexpr size_t kEndpointCount = 26;
extern const std::array<EndpointRow, kEndpointCount> kEndpointTable;

// The maker's host with this label: "<label>.<maker domain>".
std::string MakerHost(std::string_view label);
// The address with "{maker}" replaced by kMakerDomain.
std::string ExpandAddress(std::string_view address);

// The region's 26 endpoint URLs in table order. The region is compared in lower case; any name
// other than eu, uk, au and ca gets the default addresses.
std::vector<std::string> urlsForRegion(std::string_view region);

// The display category of an endpoint text (URL or host name): the first rule that matches the
// lower-cased text. Storage and send service; login service and printer-app hosts; the identity
// provider; anything outside the maker's domain ("Other"); the rest "Core Corvane".
std::string determineCategory(std::string_view endpoint);

// Who runs an endpoint (URL or host name), as far as its certificates go: the identity and
// storage services (the identity provider's API domain), the printer makers (printer-app hosts),
// the print service itself (the rest of the maker's domain), or, outside those, the host's last
// two labels. Endpoints of one organisation may share a CA; those of different ones rarely do.
inline constexpr std::string_view kOrgIdentityStorage = "identity and storage services";
inline constexpr std::string_view kOrgPrinterMakers = "printer makers";
inline constexpr std::string_view kOrgPrintService = "print service";
std::string endpointOrganisation(std::string_view endpoint);

}  // namespace cv::cloudconn
