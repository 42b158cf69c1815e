// tlsutils: TLS client settings built from version and cipher-suite names.
//
// Names follow the usual spelling of the TLS libraries' constants ("VersionTLS12",
// "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"); identifiers are the wire values of the IANA TLS
// registries. The settings are plain values; the HTTP backends translate them for their TLS
// library (OpenSSLCipherName for the OpenSSL-based backend).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace cv::http {

inline constexpr uint16_t kVersionTLS10 = 0x0301;
inline constexpr uint16_t kVersionTLS11 = 0x0302;
inline constexpr uint16_t kVersionTLS12 = 0x0303;
inline constexpr uint16_t kVersionTLS13 = 0x0304;

// TLS client settings. Only the minimum version and the offered suites are chosen here;
// everything else is the TLS layer's default.
struct TLSConfig {
  uint16_t MinVersion = kVersionTLS12;
  // Offered cipher suites in order of preference; empty means the TLS layer's default set.
  std::vector<uint16_t> CipherSuites;
  // When true, neither the certificate chain nor the host name of the server is verified.
  bool InsecureSkipVerify = false;
};

// The settings for the minimum version name (empty: TLS 1.2) and the cipher suite names (empty:
// the default set). Names are trimmed and compared without regard to case. Fails with
// "\"NAME\" is not a valid TLS VersionName" or "NAME is not a supported cipher suite".
[[nodiscard]] Result<TLSConfig> NewTLSConfig(std::string_view min_version_name,
                                             const std::vector<std::string>& cipher_suite_names);

// Exposed for tests and for the backends.
[[nodiscard]] Result<uint16_t> tlsVersionIdForName(std::string_view name);
[[nodiscard]] Result<uint16_t> cipherSuiteIdForName(std::string_view name);
[[nodiscard]] Result<std::vector<uint16_t>> cipherSuiteIdsForNames(
    const std::vector<std::string>& names);

// OpenSSL's name of a suite from the table above ("ECDHE-RSA-AES128-GCM-SHA256"), or empty.
std::string_view OpenSSLCipherName(uint16_t id);
// True for the TLS 1.3 suites (0x1301..0x1303), which OpenSSL configures apart from the others.
bool IsTLS13Suite(uint16_t id);

}  // namespace cv::http
