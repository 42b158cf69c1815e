#include <gtest/gtest.h>

#include "http/curl_client.h"

namespace cv::http {
namespace {

EnvLookup NoEnv() {
  return [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
}

// Schannel takes no OpenSSL cipher names: the TLS 1.2-and-older choice is the system's, the TLS
// 1.3 suites go by their standard names, and the minimum version holds. A revocation status that
// cannot be found out (CRL and OCSP blocked) does not fail the handshake.
TEST(CurlTLSSettingsOnSchannel, OnlyTls13NamesAndTheMinimumVersionReachIt) {
  http::TLSConfig old;
  old.MinVersion = http::kVersionTLS10;
  old.CipherSuites = {0x000A};  // TLS_RSA_WITH_3DES_EDE_CBC_SHA
  CurlTLSSettings a = curlTLSSettings(old, NoEnv());
  EXPECT_EQ(a.cipher_list, "");
  EXPECT_EQ(a.tls13_ciphers, "");
  EXPECT_EQ(a.min_version, http::kVersionTLS10);
  EXPECT_TRUE(a.revoke_best_effort);

  http::TLSConfig modern;
  modern.CipherSuites = {0xC02F, 0x1302, 0x1301};
  CurlTLSSettings b = curlTLSSettings(modern, NoEnv());
  EXPECT_EQ(b.cipher_list, "");
  EXPECT_EQ(b.tls13_ciphers, "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256");
}

}  // namespace
}  // namespace cv::http
