// An http::Client for tests: answers from a script and records every request it was sent, plus
// a client factory that records the options each client was built with.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "http/httpclient.h"
#include "http/httputils.h"

namespace cv::fakes {

class FakeHttpClient : public http::Client {
 public:
  // The answer to a request; by default 200 with no body.
  std::function<Result<http::Response>(const Context&, const http::Request&)> answer;

  Result<http::Response> Do(const Context& ctx, http::Request& req) override {
    {
      std::lock_guard lk(mu_);
      requests_.push_back(req);
    }
    if (answer) return answer(ctx, req);
    http::Response r;
    r.status = 200;
    return {std::move(r), Error()};
  }

  std::vector<http::Request> Requests() const {
    std::lock_guard lk(mu_);
    return requests_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<http::Request> requests_;
};

// Hands out one shared FakeHttpClient (or fails when `fail` is set) and records the options of
// every build, so a test sees how many clients were made and how.
class FakeHttpClientFactory {
 public:
  std::shared_ptr<FakeHttpClient> client = std::make_shared<FakeHttpClient>();
  Error fail;

  std::function<Result<std::shared_ptr<http::Client>>(http::TransportOptions)> Factory() {
    return [this](http::TransportOptions o) -> Result<std::shared_ptr<http::Client>> {
      {
        std::lock_guard lk(mu_);
        builds_.push_back(std::move(o));
      }
      if (fail) return {nullptr, fail};
      return {client, Error()};
    };
  }

  std::vector<http::TransportOptions> Builds() const {
    std::lock_guard lk(mu_);
    return builds_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<http::TransportOptions> builds_;
};

// A response with just a status code.
inline Result<http::Response> Status(int code) {
  http::Response r;
  r.status = code;
  return {std::move(r), Error()};
}

}  // namespace cv::fakes
