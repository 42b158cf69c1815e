// URLs from outside (printer URIs an IPP printer reports, proxy and PAC values from the registry
// or the environment): every reader must answer or refuse, never crash, and what the parser
// accepts must survive being written back into a URL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/url.h"
#include "http/proxy.h"
#include "ipp/ippclient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  cv::Result<cv::url::URL> got = cv::url::Parse(raw);
  if (!got.err && got.value.has_authority) {
    // The authority written back parses to the same host and port.
    const std::string again = "http://" + got.value.HostPort() + "/";
    cv::Result<cv::url::URL> round = cv::url::Parse(again);
    if (round.err || round.value.host != got.value.host || round.value.port != got.value.port) {
      __builtin_trap();
    }
  }
  (void)cv::http::splitURL(raw);
  (void)cv::http::parseProxyValue(raw);
  cv::Result<std::string> http = cv::ippclient::getHttpURI(raw);
  if (!http.err && cv::url::Parse(http.value).err) __builtin_trap();
  return 0;
}
