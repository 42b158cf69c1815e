/*
 * Looks up and replaces fields in the ordered Headers list: HeaderValue returns the first field
 * whose name matches ignoring case, and SetHeader removes exact-name fields, then appends the new
 * ones at the end.
 */
#include "http/httpclient.h"

#include <algorithm>
#include <cctype>

namespace cv::http {

std::string_view HeaderValue(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return v;
    }
  }
  return {};
}

void SetHeader(Headers& headers, std::string_view name, const std::vector<std::string>& values) {
  // Removal compares names exactly, so a "content-type" field survives setting "Content-Type".
  std::erase_if(headers, [&](const auto& field) { return field.first == name; });
  for (const std::string& v : values) headers.emplace_back(std::string(name), v);
}

}  // namespace cv::http
