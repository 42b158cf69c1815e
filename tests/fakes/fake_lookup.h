// A HostLookup for tests: answers from two scripts and records every question.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lookup.h"

namespace cv::fakes {

class FakeHostLookup : public platform::HostLookup {
 public:
  // Name -> addresses, address -> names. Unlisted questions fail with a kNotFound error.
  std::map<std::string, std::vector<std::string>> hosts;
  std::map<std::string, std::vector<std::string>> names;
  // Questions listed here fail with the error.
  std::map<std::string, Error> hostErrors;
  std::map<std::string, Error> addrErrors;

  Result<std::vector<std::string>> LookupHost(const Context&, std::string_view name) override {
    std::lock_guard lk(mu_);
    asked_.push_back("host " + std::string(name));
    return Answer(hosts, hostErrors, name);
  }
  Result<std::vector<std::string>> LookupAddr(const Context&, std::string_view address) override {
    std::lock_guard lk(mu_);
    asked_.push_back("addr " + std::string(address));
    return Answer(names, addrErrors, address);
  }

  // "host NAME" and "addr ADDRESS", in order.
  std::vector<std::string> Asked() const {
    std::lock_guard lk(mu_);
    return asked_;
  }

 private:
  static Result<std::vector<std::string>> Answer(
      const std::map<std::string, std::vector<std::string>>& script,
      const std::map<std::string, Error>& errors, std::string_view q) {
    std::string key(q);
    if (auto e = errors.find(key); e != errors.end()) return {{}, e->second};
    if (auto a = script.find(key); a != script.end()) return {a->second, Error()};
    return {{}, Error::New("lookup " + key + ": no such host", ErrorKind::kNotFound)};
  }

  mutable std::mutex mu_;
  std::vector<std::string> asked_;
};

}  // namespace cv::fakes
