/*
 * Tests the certificate-chain helpers. ParseDistinguishedName reads CN and O from the two textual
 * DN forms that the TLS backends produce. ChainFromCertInfo turns per-certificate "Name:value"
 * field lists into issuer and root names plus the root's fingerprint. SHA256 with FingerprintText
 * hashes bytes and formats the digest as colon-separated uppercase hex pairs, and DecodePEM
 * extracts the base64 payload between the BEGIN and END lines. The chain test sends a real PEM
 * through DecodePEM and the hash, so a decoding or digest error shows up as a fingerprint
 * mismatch.
 */
#include "http/certchain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv::http {
namespace {

TEST(ParseDistinguishedName, BothBackendForms) {
  struct Case {
    std::string dn;
    std::string cn, o;
  };
  // Unquoted values keep a comma when the text after it is not a new attribute, which gives
  // "Zscaler, Inc.". A segment without '=' is skipped while later attributes still parse. An
  // unterminated quote or a dangling backslash keeps what was read so far.
  const std::vector<Case> cases = {
      // OpenSSL (XN_FLAG_ONELINE): blanks around '=', quoted values, backslash escapes, bytes
      // above 127 in hex.
      {"C = US, O = \"Palo Alto Networks, Inc.\", CN = Test \\\"Root\\\" CA", "Test \"Root\" CA",
       "Palo Alto Networks, Inc."},
      {"O = mitmproxy, CN = mitmproxy", "mitmproxy", "mitmproxy"},
      {"CN = Caf\\C3\\A9 CA", "Caf\xc3\xa9 CA", ""},
      // curl's ASN.1 reader (Schannel): no blanks, commas inside values left as they are.
      {"CN=Zscaler Intermediate Root CA (zscaler.net), OU=Zscaler Inc., O=Zscaler, Inc., C=US",
       "Zscaler Intermediate Root CA (zscaler.net)", "Zscaler, Inc."},
      {"C=US, O=Let's Encrypt, CN=R3", "R3", "Let's Encrypt"},
      // long attribute names, repeats (the first counts), case of the names
      {"commonName = first, cn = second, organizationName = Org", "first", "Org"},
      {"OU = unit only", "", ""},
      {"", "", ""},
      {"no attributes here, at all", "", ""},
      {"junk, O = Org", "", "Org"},
      {"CN = \"unterminated", "unterminated", ""},
      {"CN = trailing\\", "trailing", ""},
  };
  // Each failure prints its DN, so the failing row can be identified.
  for (const Case& c : cases) {
    CertName n = ParseDistinguishedName(c.dn);
    EXPECT_EQ(n.CommonName, c.cn) << c.dn;
    EXPECT_EQ(n.Organization, c.o) << c.dn;
  }
}

// A self-signed root (O = Test Roots, CN = Test Root); its fingerprint as
// `openssl x509 -noout -fingerprint -sha256` gives it.
constexpr const char* kRootPEM =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBpzCCAU2gAwIBAgIUIfYoBu3JkAw0GGZDVS5m5qPepH8wCgYIKoZIzj0EAwIw\n"
    "KTETMBEGA1UECgwKVGVzdCBSb290czESMBAGA1UEAwwJVGVzdCBSb290MB4XDTI2\n"
    "MTIxODAxMzEyM1oXDTM2MTIxNTAxMzEyM1owKTETMBEGA1UECgwKVGVzdCBSb290\n"
    "czESMBAGA1UEAwwJVGVzdCBSb290MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE\n"
    "VTWbuG0VdaRJtrmf9xSvPSoGnB3Y76vx/ky0W1ZbJ3BomXoX4nWQWcZJ2Ynd8KYg\n"
    "lYcYNlr1RT+/2nwRLxZKV6NTMFEwHQYDVR0OBBYEFASEQn0F4IZmH7Sugwlex3Qj\n"
    "YYBRMB8GA1UdIwQYMBaAFASEQn0F4IZmH7Sugwlex3QjYYBRMA8GA1UdEwEB/wQF\n"
    "MAMBAf8wCgYIKoZIzj0EAwIDSAAwRQIgL7j9EUFc35tWKWdEfSdWpBuVj9h//BqZ\n"
    "+hGYXgZBzJkCIQCSFyOo/CvhzeM2KJA5cDYEap+DuVStXXv2077uIKAIaA==\n"
    "-----END CERTIFICATE-----\n";
// Formatted as FingerprintText produces it: uppercase hex byte pairs joined by colons.
constexpr const char* kRootSHA256 =
    "7B:9E:1D:B8:74:05:1A:E8:1F:20:9D:12:22:BC:D9:AD:E8:0A:57:DD:39:03:02:FB:1A:79:41:A6:68:A3:BB:"
    "4C";

TEST(ChainFromCertInfo, LeafIssuerRootAndFingerprint) {
  // The leaf's Cert block is a placeholder; the chain is still built from it, so only the root's
  // certificate data has to decode.
  const CertInfoFields leaf = {
      "Subject:CN = send.corvane.com", "Issuer:O = Test Roots, CN = Issuing CA", "Version:2",
      "Cert:-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"};
  // The intermediate carries no Cert field; judging by the last case, only Issuer is required.
  const CertInfoFields intermediate = {"Subject:O = Test Roots, CN = Issuing CA",
                                       "Issuer:O = Test Roots, CN = Test Root"};
  const CertInfoFields root = {"Subject:O = Test Roots, CN = Test Root",
                               "Issuer:O = Test Roots, CN = Test Root",
                               std::string("Cert:") + kRootPEM};

  // The server sent its whole chain: the root is the self-issued last one, with its fingerprint.
  auto full = ChainFromCertInfo({leaf, intermediate, root});
  ASSERT_TRUE(full);
  // Issuer is taken from the leaf's Issuer field.
  EXPECT_EQ(full->Issuer, (CertName{"Issuing CA", "Test Roots"}));
  EXPECT_EQ(full->Root, (CertName{"Test Root", "Test Roots"}));
  EXPECT_EQ(full->RootSHA256, kRootSHA256);

  // Without the root: named by the last certificate's issuer, no fingerprint.
  auto partial = ChainFromCertInfo({leaf, intermediate});
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->Issuer, (CertName{"Issuing CA", "Test Roots"}));
  // Without a self-issued last certificate, the root name comes from the last certificate's
  // issuer, and no fingerprint can be computed.
  EXPECT_EQ(partial->Root, (CertName{"Test Root", "Test Roots"}));
  EXPECT_EQ(partial->RootSHA256, "");
  auto alone = ChainFromCertInfo({leaf});
  ASSERT_TRUE(alone);
  // With a single leaf, its issuer serves as both Issuer and Root.
  EXPECT_EQ(alone->Root, (CertName{"Issuing CA", "Test Roots"}));

  // An empty chain, or a leaf without an Issuer field, yields no chain.
  EXPECT_FALSE(ChainFromCertInfo({}));
  EXPECT_FALSE(ChainFromCertInfo({{"Subject:CN = x", "Version:2"}}));  // no Issuer field
}

TEST(SHA256, KnownDigests) {
  struct Case {
    std::string data, hex;
  };
  // FIPS 180-4 examples and lengths around the padding's block boundary (55, 56, 64 bytes).
  const std::vector<Case> cases = {
      {"",
       "E3:B0:C4:42:98:FC:1C:14:9A:FB:F4:C8:99:6F:B9:24:27:AE:41:E4:64:9B:93:4C:A4:95:99:1B:"
       "78:52:B8:55"},
      {"abc",
       "BA:78:16:BF:8F:01:CF:EA:41:41:40:DE:5D:AE:22:23:B0:03:61:A3:96:17:7A:9C:B4:10:FF:61:F2:00:"
       "15:AD"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "24:8D:6A:61:D2:06:38:B8:E5:C0:26:93:0C:3E:60:39:A3:3C:E4:59:64:FF:21:67:F6:EC:ED:D4:19:DB:"
       "06:C1"},
      {std::string(55, 'a'),
       "9F:43:90:F8:D3:0C:2D:D9:2E:C9:F0:95:B6:5E:2B:9A:E9:B0:A9:25:A5:25:8E:24:1C:9F:1E:91:0F:73:"
       "43:18"},
      {std::string(64, 'a'),
       "FF:E0:54:FE:7A:E0:CB:6D:C6:5C:3A:F9:B6:1D:52:09:F4:39:85:1D:B4:3D:0B:A5:99:73:37:DF:15:46:"
       "68:EB"},
  };
  // Each digest goes through FingerprintText, so one comparison checks both the hash and the hex
  // formatting; the byte count identifies the failing row.
  for (const Case& c : cases) {
    EXPECT_EQ(FingerprintText(SHA256(c.data)), c.hex) << c.data.size() << " bytes";
  }
}

TEST(DecodePEM, RefusesWhatIsNoBlock) {
  EXPECT_EQ(DecodePEM("-----BEGIN X-----\nTWFu\n-----END X-----"), "Man");
  // CRLF line breaks are dropped before decoding, so "TW" and "E=" are read as one group "TWE="
  // and yield two bytes.
  EXPECT_EQ(DecodePEM("-----BEGIN X-----\r\nTW\r\nE=\n-----END X-----"), "Ma");
  // Text without a BEGIN line is not a block.
  EXPECT_FALSE(DecodePEM("TWFu"));
  // A block without its END line is refused.
  EXPECT_FALSE(DecodePEM("-----BEGIN X-----\nTWFu\n"));
  // A character outside the base64 alphabet fails the decode.
  EXPECT_FALSE(DecodePEM("-----BEGIN X-----\nTW*u\n-----END X-----"));
  // Data after a padded group is refused, not decoded as a second group.
  EXPECT_FALSE(DecodePEM("-----BEGIN X-----\nTQ==TQ==\n-----END X-----"));
}

}  // namespace
}  // namespace cv::http
