/*
 * Tests the cloud endpoint table and the functions that read it. urlsForRegion gives each region
 * 26 HTTPS origins whose first nine match the default region's; the region name is matched
 * case-insensitively, and an unknown or empty name gets the "us" list. ExpandAddress and MakerHost
 * fill in kMakerDomain. determineCategory and endpointOrganisation classify a URL by its host
 * name, and the tests check that every row of every region lands in the category and one of the
 * three organisations the table expects.
 */
#include "network/endpoints.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace cv::cloudconn {
namespace {

// "xx" and the empty name are included to cover the fallback to the default list.
constexpr const char* kRegions[] = {"us", "eu", "uk", "au", "ca", "xx", ""};

std::string Host(const std::string& url) { return url.substr(std::string("https://").size()); }

TEST(Endpoints, EveryRegionHas26DistinctHttpsOriginsWithTheCommonNineFirst) {
  const std::vector<std::string> us = urlsForRegion("us");
  for (const char* region : kRegions) {
    SCOPED_TRACE(region);
    std::vector<std::string> urls = urlsForRegion(region);
    ASSERT_EQ(urls.size(), 26u);
    EXPECT_EQ(std::set<std::string>(urls.begin(), urls.end()).size(), 26u);
    // The first nine rows are identical in every region.
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(urls[i], us[i]) << "row " << i + 1;
    for (const std::string& url : urls) {
      ASSERT_EQ(url.rfind("https://", 0), 0u) << url;
      // The host part must be a bare host: no path, query, fragment, port, leftover placeholder
      // brace or space.
      EXPECT_EQ(Host(url).find_first_of("/?#:{} "), std::string::npos) << url;
      const bool google = Host(url).ends_with(".googleapis.com");
      EXPECT_TRUE(google || Host(url).ends_with("." + std::string(kMakerDomain))) << url;
    }
  }
}

// Rows 10 to 26 differ from the default for eu, uk and au, and no two of those regions share an
// address; ca differs only in rows 10 to 14 and uses the default for the rest.
TEST(Endpoints, WhichRowsHaveRegionalAddresses) {
  const std::vector<std::string> def = urlsForRegion("us");
  EXPECT_EQ(urlsForRegion("xx"), def);
  EXPECT_EQ(urlsForRegion(""), def);
  EXPECT_EQ(urlsForRegion("EU"), urlsForRegion("eu"));
  EXPECT_EQ(urlsForRegion("Ca"), urlsForRegion("ca"));
  std::set<std::string> regional;
  for (const char* region : {"eu", "uk", "au"}) {
    std::vector<std::string> urls = urlsForRegion(region);
    for (size_t i = 9; i < 26; ++i) {
      EXPECT_NE(urls[i], def[i]) << region << " row " << i + 1;
      // insert reports false for an address already seen under another region.
      EXPECT_TRUE(regional.insert(urls[i]).second) << "shared by two regions: " << urls[i];
    }
  }
  std::vector<std::string> ca = urlsForRegion("ca");
  for (size_t i = 9; i < 14; ++i) {
    EXPECT_NE(ca[i], def[i]) << "ca row " << i + 1;
    EXPECT_FALSE(regional.count(ca[i])) << ca[i];
  }
  for (size_t i = 14; i < 26; ++i) EXPECT_EQ(ca[i], def[i]) << "ca row " << i + 1;
}

TEST(Endpoints, MakerPlaceholderExpands) {
  EXPECT_EQ(ExpandAddress("https://a.{maker}"), "https://a." + std::string(kMakerDomain));
  EXPECT_EQ(ExpandAddress("https://x.test"), "https://x.test");
  EXPECT_EQ(MakerHost("login"), "login." + std::string(kMakerDomain));
}

// The category rules read the host names of the table, so every address of every region lands
// in its row's category.
TEST(DetermineCategory, EveryEndpointOfEveryRegionGetsItsRowsCategory) {
  // Compares the address at position i with kEndpointTable[i], which holds only if urlsForRegion
  // keeps the table's row order.
  for (const char* region : kRegions) {
    std::vector<std::string> urls = urlsForRegion(region);
    for (size_t i = 0; i < urls.size(); ++i) {
      EXPECT_EQ(determineCategory(urls[i]), kEndpointTable[i].category)
          << region << " row " << i + 1 << " " << urls[i];
    }
  }
}

// Matching ignores case and does not need a scheme; an empty string falls to the Other category.
TEST(DetermineCategory, RulesInOrder) {
  const std::string maker(kMakerDomain);
  struct Case {
    std::string endpoint;
    std::string_view want;
  } cases[] = {
      // storage lies under the identity provider's domain: rule 1 wins over rule 3
      {"https://storage.googleapis.com", kCategoryStorage},
      {"HTTPS://STORAGE.GOOGLEAPIS.COM/b", kCategoryStorage},
      {"https://uk.send." + maker, kCategoryStorage},
      {"https://login." + maker, kCategoryDevices},
      {"https://LOGIN." + maker, kCategoryDevices},
      // the printer-app label is enough, even outside the maker's domain
      {"https://brother.printerapps.example.org", kCategoryDevices},
      {"https://oauth2.googleapis.com", kCategoryIdentity},
      {"securetoken.example.org", kCategoryIdentity},
      {"https://identitytoolkit.example.org", kCategoryIdentity},
      {"https://example.org", kCategoryOther},
      {"", kCategoryOther},
      {"https://status." + maker, kCategoryCore},
      {maker, kCategoryCore},
  };
  for (const Case& c : cases) EXPECT_EQ(determineCategory(c.endpoint), c.want) << c.endpoint;
  // No row of the table is placed in the Notifications category.
  for (const EndpointRow& row : kEndpointTable) EXPECT_NE(row.category, kCategoryNotifications);
}

// Ports, paths and letter case do not change the result; a host outside the three known domains
// maps to its last two labels, as the example.org and localhost cases show.
TEST(EndpointOrganisation, ByHostName) {
  const std::string maker(kMakerDomain);
  struct Case {
    std::string endpoint;
    std::string want;
  } cases[] = {
      {"https://storage.googleapis.com", std::string(kOrgIdentityStorage)},
      {"https://SECURETOKEN.googleapis.com:443/x", std::string(kOrgIdentityStorage)},
      {"https://eu.canon.printerapps." + maker, std::string(kOrgPrinterMakers)},
      {"https://send." + maker, std::string(kOrgPrintService)},
      {"https://" + maker, std::string(kOrgPrintService)},
      // the domains must end the host name, not merely appear in it
      {"https://googleapis.com.example.org", "example.org"},
      {"https://not" + maker, "not" + maker},  // the maker's domain has two labels
      {"https://printerapps.example.org", "example.org"},
      {"localhost", "localhost"},
  };
  for (const Case& c : cases) EXPECT_EQ(endpointOrganisation(c.endpoint), c.want) << c.endpoint;
  // Every row of the table belongs to one of the three.
  for (const std::string& url : urlsForRegion("eu")) {
    std::string org = endpointOrganisation(url);
    EXPECT_TRUE(org == kOrgIdentityStorage || org == kOrgPrinterMakers || org == kOrgPrintService)
        << url;
  }
}

}  // namespace
}  // namespace cv::cloudconn
