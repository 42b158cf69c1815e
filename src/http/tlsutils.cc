/*
 * Turns TLS version and cipher-suite names into their numeric identifiers, builds a TLSConfig from
 * them, and maps suite identifiers back to OpenSSL's names. Each lookup is a linear scan of a
 * constant table. Names are trimmed and compared without regard to case by EqualFold, and the
 * first matching row wins. NewTLSConfig calls the version lookup and then cipherSuiteIdsForNames,
 * which calls cipherSuiteIdForName once per name; the first failure ends the whole build.
 */
#include "http/tlsutils.h"

#include <array>
#include <cctype>

#include <fmt/format.h>

#include "base/text.h"

namespace cv::http {

namespace {

using text::EqualFold;

struct VersionRow {
  std::string_view name;
  uint16_t id;
};

constexpr std::array<VersionRow, 4> kVersions{{
    {"VersionTLS10", kVersionTLS10},
    {"VersionTLS11", kVersionTLS11},
    {"VersionTLS12", kVersionTLS12},
    {"VersionTLS13", kVersionTLS13},
}};

struct SuiteRow {
  std::string_view name;
  uint16_t id;
};

// Looked up in this order; the first matching row wins. Two suites have two names each.
constexpr std::array<SuiteRow, 27> kSuites{{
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
}};

// One row per identifier, so each of the two suites that kSuites lists under two names gets a
// single OpenSSL name here.
struct OpenSSLRow {
  uint16_t id;
  std::string_view name;
};

// Each identifier that cipherSuiteIdForName can return has a row here, so any suite that
// NewTLSConfig accepts has an OpenSSL name.
constexpr std::array<OpenSSLRow, 25> kOpenSSLNames{{
    {0x1301, "TLS_AES_128_GCM_SHA256"},
    {0x1302, "TLS_AES_256_GCM_SHA384"},
    {0x1303, "TLS_CHACHA20_POLY1305_SHA256"},
    {0x000A, "DES-CBC3-SHA"},
    {0x002F, "AES128-SHA"},
    {0x0035, "AES256-SHA"},
    {0xC009, "ECDHE-ECDSA-AES128-SHA"},
    {0xC00A, "ECDHE-ECDSA-AES256-SHA"},
    {0xC012, "ECDHE-RSA-DES-CBC3-SHA"},
    {0xC013, "ECDHE-RSA-AES128-SHA"},
    {0xC014, "ECDHE-RSA-AES256-SHA"},
    {0x009C, "AES128-GCM-SHA256"},
    {0x009D, "AES256-GCM-SHA384"},
    {0xC02B, "ECDHE-ECDSA-AES128-GCM-SHA256"},
    {0xC02C, "ECDHE-ECDSA-AES256-GCM-SHA384"},
    {0xC02F, "ECDHE-RSA-AES128-GCM-SHA256"},
    {0xC030, "ECDHE-RSA-AES256-GCM-SHA384"},
    {0xCCA8, "ECDHE-RSA-CHACHA20-POLY1305"},
    {0xCCA9, "ECDHE-ECDSA-CHACHA20-POLY1305"},
    {0x0005, "RC4-SHA"},
    {0x003C, "AES128-SHA256"},
    {0xC007, "ECDHE-ECDSA-RC4-SHA"},
    {0xC011, "ECDHE-RSA-RC4-SHA"},
    {0xC023, "ECDHE-ECDSA-AES128-SHA256"},
    {0xC027, "ECDHE-RSA-AES128-SHA256"},
}};

}  // namespace

// The name is trimmed before comparing, so " versiontls12 " yields kVersionTLS12 (0x0303). A name
// that is blank after trimming matches no row and fails.
Result<uint16_t> tlsVersionIdForName(std::string_view name) {
  std::string_view n = text::TrimSpace(name);
  for (const VersionRow& row : kVersions) {
    if (EqualFold(row.name, n)) return {row.id, Error()};
  }
  return {0, Error::New(fmt::format("\"{}\" is not a valid TLS VersionName", n))};
}

// Both spellings of a doubled suite give the same value: "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305"
// and its "_SHA256" form both yield 0xCCA8.
Result<uint16_t> cipherSuiteIdForName(std::string_view name) {
  std::string_view n = text::TrimSpace(name);
  for (const SuiteRow& row : kSuites) {
    if (EqualFold(row.name, n)) return {row.id, Error()};
  }
  return {0, Error::New(fmt::format("{} is not a supported cipher suite", n))};
}

// Keeps input order and duplicates: {"tls_aes_128_gcm_sha256", "TLS_RSA_WITH_AES_128_CBC_SHA"}
// gives {0x1301, 0x002F}. The first unknown name returns an empty list with that name's error.
Result<std::vector<uint16_t>> cipherSuiteIdsForNames(const std::vector<std::string>& names) {
  std::vector<uint16_t> ids;
  ids.reserve(names.size());
  for (const std::string& name : names) {
    auto [id, err] = cipherSuiteIdForName(name);
    if (err) return {{}, err};
    ids.push_back(id);
  }
  return {std::move(ids), Error()};
}

// Only an empty argument keeps a default. A version name made of spaces is not empty; it trims to
// "" and fails. The version is checked first, so when both inputs are bad, the version error is
// the one reported.
Result<TLSConfig> NewTLSConfig(std::string_view min_version_name,
                               const std::vector<std::string>& cipher_suite_names) {
  TLSConfig cfg;
  if (!min_version_name.empty()) {
    auto [version, err] = tlsVersionIdForName(min_version_name);
    if (err) return {{}, err};
    cfg.MinVersion = version;
  }
  if (!cipher_suite_names.empty()) {
    auto [ids, err] = cipherSuiteIdsForNames(cipher_suite_names);
    if (err) return {{}, err};
    cfg.CipherSuites = std::move(ids);
  }
  return {std::move(cfg), Error()};
}

// An identifier outside the table gives an empty view, not an error.
std::string_view OpenSSLCipherName(uint16_t id) {
  for (const OpenSSLRow& row : kOpenSSLNames) {
    if (row.id == id) return row.name;
  }
  return {};
}

// A range check over the three TLS 1.3 rows at the top of both tables. Older-version identifiers
// such as 0x002F or 0xC02F fall outside it.
bool IsTLS13Suite(uint16_t id) { return id >= 0x1301 && id <= 0x1303; }

}  // namespace cv::http
