// A ResolverSystem for tests: answers the adapter query from a script and records each call.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/adapters.h"
#include "platform/resolvers.h"

namespace cv::fakes {

class FakeResolverSystem : public platform::ResolverSystem {
 public:
  struct Call {
    uint32_t family = 0;
    uint32_t flags = 0;
    size_t size = 0;
  };

  // The answer to a query; by default the records of `adapters` (overflow when they do not fit).
  std::function<platform::AdapterQueryStatus(std::span<std::byte>)> answer;
  std::vector<platform::AdapterFields> adapters;
  // The environment; a missing name is unset.
  std::map<std::string, std::string> env;

  platform::AdapterQueryStatus GetAdaptersAddresses(uint32_t family, uint32_t flags,
                                                    std::span<std::byte> buffer) override {
    {
      std::lock_guard lk(mu_);
      calls_.push_back({family, flags, buffer.size()});
    }
    if (answer) return answer(buffer);
    size_t need = platform::WriteAdapterRecords(buffer, adapters);
    if (need > buffer.size()) {
      return {platform::kAdapterQueryBufferOverflow, static_cast<uint32_t>(need), ""};
    }
    return {};
  }

  std::optional<std::string> LookupEnv(std::string_view name) override {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  }

  std::vector<Call> Calls() const {
    std::lock_guard lk(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

}  // namespace cv::fakes
