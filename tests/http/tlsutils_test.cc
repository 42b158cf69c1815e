/*
 * Tests the lookups from names to TLS version and cipher suite identifiers, and NewTLSConfig,
 * which combines them. Names are trimmed and matched without case, and error messages show the
 * trimmed name. NewTLSConfig returns the first lookup error it gets, whether from the version or
 * from a suite.
 */
#include "http/tlsutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv::http {
namespace {

// Surrounding spaces and tabs are trimmed and case is ignored, so "  versiontls12\t" gives 0x0303.
TEST(TLSVersionName, LookUpTrimmedAndWithoutCase) {
  struct Case {
    std::string name;
    uint16_t id;
  };
  const Case cases[] = {
      {"VersionTLS10", 0x0301}, {"VersionTLS11", 0x0302},     {"VersionTLS12", 0x0303},
      {"VersionTLS13", 0x0304}, {"  versiontls12\t", 0x0303}, {"VERSIONTLS10", 0x0301},
  };
  for (const Case& c : cases) {
    auto [id, err] = tlsVersionIdForName(c.name);
    EXPECT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(id, c.id) << c.name;
  }
}

// The message quotes the trimmed name, so a name of only spaces shows as "". NewTLSConfig passes
// on the same text unchanged.
TEST(TLSVersionName, UnknownNamesFailWithTheTrimmedName) {
  const std::pair<std::string, std::string> cases[] = {
      {"TLS1.2", "\"TLS1.2\" is not a valid TLS VersionName"},
      {"  VersionTLS14 ", "\"VersionTLS14\" is not a valid TLS VersionName"},
      {"   ", "\"\" is not a valid TLS VersionName"},
      {"VersionTLS1", "\"VersionTLS1\" is not a valid TLS VersionName"},
  };
  for (const auto& [name, message] : cases) {
    auto [id, err] = tlsVersionIdForName(name);
    EXPECT_EQ(err.Message(), message) << name;
    auto cfg = NewTLSConfig(name, {});
    EXPECT_EQ(cfg.err.Message(), message) << name;
  }
}

// Every row of the suite table, with its IANA identifier; two suites have two names each.
TEST(CipherSuiteName, EveryNameHasItsIdentifierAndAnOpenSSLName) {
  const std::pair<const char*, uint16_t> rows[] = {
      {"TLS_AES_128_GCM_SHA256", 0x1301},
      {"TLS_AES_256_GCM_SHA384", 0x1302},
      {"TLS_CHACHA20_POLY1305_SHA256", 0x1303},
      {"TLS_RSA_WITH_3DES_EDE_CBC_SHA", 0x000A},
      {"TLS_RSA_WITH_AES_128_CBC_SHA", 0x002F},
      {"TLS_RSA_WITH_AES_256_CBC_SHA", 0x0035},
      {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", 0xC009},
      {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", 0xC00A},
      {"TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA", 0xC012},
      {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", 0xC013},
      {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", 0xC014},
      {"TLS_RSA_WITH_AES_128_GCM_SHA256", 0x009C},
      {"TLS_RSA_WITH_AES_256_GCM_SHA384", 0x009D},
      {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", 0xC02B},
      {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", 0xC02C},
      {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", 0xC02F},
      {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", 0xC030},
      {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", 0xCCA8},
      {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305", 0xCCA8},
      {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305", 0xCCA9},
      {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", 0xCCA9},
      {"TLS_RSA_WITH_RC4_128_SHA", 0x0005},
      {"TLS_RSA_WITH_AES_128_CBC_SHA256", 0x003C},
      {"TLS_ECDHE_ECDSA_WITH_RC4_128_SHA", 0xC007},
      {"TLS_ECDHE_RSA_WITH_RC4_128_SHA", 0xC011},
      {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", 0xC023},
      {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", 0xC027},
  };
  // Each listed identifier must have an OpenSSL name. A suite counts as TLS 1.3 exactly when its
  // high byte is 0x13; for example 0x1301 gives 0x13.
  for (const auto& [name, want] : rows) {
    auto [id, err] = cipherSuiteIdForName(name);
    EXPECT_FALSE(err) << name;
    EXPECT_EQ(id, want) << name;
    EXPECT_FALSE(OpenSSLCipherName(id).empty()) << name;
    EXPECT_EQ(IsTLS13Suite(id), (want >> 8) == 0x13) << name;
  }
  EXPECT_EQ(OpenSSLCipherName(0xC02F), "ECDHE-RSA-AES128-GCM-SHA256");
  EXPECT_EQ(OpenSSLCipherName(0x002F), "AES128-SHA");
  // An identifier not in the table gives an empty name rather than an error.
  EXPECT_EQ(OpenSSLCipherName(0x1234), "");
}

// The identifiers keep the input order, duplicates included. The first bad name stops the lookup,
// its trimmed form goes into the error, and no partial list is returned.
TEST(CipherSuiteName, ListKeepsOrderAndDuplicatesAndFailsAsAWhole) {
  auto [ids, err] =
      cipherSuiteIdsForNames({" tls_ecdhe_rsa_with_aes_128_gcm_sha256 ", "TLS_AES_128_GCM_SHA256",
                              "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"});
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(ids, (std::vector<uint16_t>{0xC02F, 0x1301, 0xC02F}));

  auto bad = cipherSuiteIdsForNames({"TLS_AES_128_GCM_SHA256", "  TLS_FOO\t", "TLS_BAR"});
  EXPECT_EQ(bad.err.Message(), "TLS_FOO is not a supported cipher suite");
  EXPECT_TRUE(bad.value.empty());
}

// An empty version name gives the default minimum 0x0303, an empty suite list and certificate
// checks left on.
TEST(NewTLSConfig, DefaultsAndChoices) {
  auto def = NewTLSConfig("", {});
  ASSERT_FALSE(def.err);
  EXPECT_EQ(def.value.MinVersion, 0x0303);
  EXPECT_TRUE(def.value.CipherSuites.empty());
  EXPECT_FALSE(def.value.InsecureSkipVerify);

  auto old = NewTLSConfig("VersionTLS10", {"TLS_RSA_WITH_AES_128_CBC_SHA"});
  ASSERT_FALSE(old.err);
  EXPECT_EQ(old.value.MinVersion, 0x0301);
  EXPECT_EQ(old.value.CipherSuites, std::vector<uint16_t>{0x002F});

  // A bad suite fails even with a good version, and the other way round.
  EXPECT_EQ(NewTLSConfig("VersionTLS12", {"RC4"}).err.Message(),
            "RC4 is not a supported cipher suite");
  EXPECT_EQ(NewTLSConfig("tls12", {"TLS_AES_128_GCM_SHA256"}).err.Message(),
            "\"tls12\" is not a valid TLS VersionName");
}

}  // namespace
}  // namespace cv::http
