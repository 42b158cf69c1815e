// certchain: what a completed TLS handshake showed of the server's certificate chain.
//
// libcurl lists the certificates the server sent (CURLOPT_CERTINFO) as "Name:value" texts per
// certificate, the server's own first: "Subject:", "Issuer:" and "Cert:" (the PEM form) among
// them. OpenSSL writes a name as "O = \"Acme, Inc.\", CN = Acme CA" (quoted values, backslash
// escapes); the backends on curl's own ASN.1 reader (Schannel) as "CN=Acme CA, O=Acme". Both are
// read here. Servers rarely send the root itself: the chain's root is then known by the name in
// the last certificate's Issuer field only, without a fingerprint.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace cv::http {

// The parts of a distinguished name that say whose certificate it is.
struct CertName {
  std::string CommonName;    // CN
  std::string Organization;  // O

  bool operator==(const CertName&) const = default;
};

// CN and O of a distinguished name in either form above; the first of each when repeated. Other
// attributes are skipped; a text that is no name gives empty members.
[[nodiscard]] CertName ParseDistinguishedName(std::string_view dn);

struct PeerChain {
  CertName Issuer;  // the issuer of the server's own certificate
  CertName Root;    // the chain's root: the last certificate sent if self-issued, else its issuer
  // SHA-256 of the root certificate's DER form, upper-case hex bytes joined by ':'; empty when
  // the server did not send the root.
  std::string RootSHA256;

  bool operator==(const PeerChain&) const = default;

  static constexpr std::string_view kTypeName = "http.PeerChain";
  template <typename V>
  void Describe(V& v) const {
    v.Field("CommonName", "common_name", Issuer.CommonName, json::kOmitEmpty);
    v.Field("Organization", "organization", Issuer.Organization, json::kOmitEmpty);
    v.Field("RootCommonName", "root_common_name", Root.CommonName, json::kOmitEmpty);
    v.Field("RootOrganization", "root_organization", Root.Organization, json::kOmitEmpty);
    v.Field("RootSHA256", "root_sha256", RootSHA256, json::kOmitEmpty);
  }
};

// One certificate's "Name:value" texts, as CURLINFO_CERTINFO lists them.
using CertInfoFields = std::vector<std::string>;

// The chain from curl's certificate list (the server's certificate first); nullopt when the list
// is empty or its first certificate has no Issuer field.
[[nodiscard]] std::optional<PeerChain> ChainFromCertInfo(const std::vector<CertInfoFields>& certs);

// The bytes of the first PEM block (RFC 7468) in the text; nullopt without a complete block or
// with characters that are not base64 inside it.
[[nodiscard]] std::optional<std::string> DecodePEM(std::string_view pem);

// SHA-256 (FIPS 180-4) of the bytes, as 32 raw bytes.
[[nodiscard]] std::string SHA256(std::string_view data);

// Upper-case hex bytes joined by ':' (the usual form of a certificate fingerprint).
[[nodiscard]] std::string FingerprintText(std::string_view digest);

// The name for logs and reports: the common name, with the organisation in brackets when it
// differs, or whichever of the two is set.
[[nodiscard]] std::string DisplayName(const CertName& name);

}  // namespace cv::http
