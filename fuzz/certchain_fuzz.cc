// The certificate lists that libcurl hands over after a handshake (the server's names and PEM
// blocks): the name reader, the PEM decoder and the chain reader must answer for any bytes, and
// a name's members never hold more than the text did.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/certchain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  cv::http::CertName name = cv::http::ParseDistinguishedName(raw);
  if (name.CommonName.size() > raw.size() || name.Organization.size() > raw.size()) {
    __builtin_trap();
  }
  if (auto der = cv::http::DecodePEM(raw); der && der->size() > raw.size()) __builtin_trap();
  // Lines as one certificate's fields; a blank line starts the next certificate.
  std::vector<cv::http::CertInfoFields> certs(1);
  size_t start = 0;
  while (start <= raw.size()) {
    size_t end = raw.find('\n', start);
    if (end == std::string_view::npos) end = raw.size();
    std::string_view line = raw.substr(start, end - start);
    if (line.empty()) {
      certs.emplace_back();
    } else {
      certs.back().emplace_back(line);
    }
    start = end + 1;
  }
  (void)cv::http::ChainFromCertInfo(certs);
  return 0;
}
