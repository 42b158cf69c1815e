// A process runner that records what it was asked to run and answers from a script.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/process.h"

namespace cv::fakes {

class FakeProcessRunner : public platform::ProcessRunner {
 public:
  // The answer for a run; by default an empty successful output.
  std::function<Result<platform::ProcessOutput>(const Context&, const platform::ProcessOptions&)>
      answer;

  Result<platform::ProcessOutput> Run(const Context& ctx,
                                      const platform::ProcessOptions& opts) override {
    {
      std::lock_guard lk(mu_);
      calls_.push_back(opts);
    }
    if (answer) return answer(ctx, opts);
    return {platform::ProcessOutput{"", "", 0}, Error()};
  }

  std::vector<platform::ProcessOptions> Calls() const {
    std::lock_guard lk(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<platform::ProcessOptions> calls_;
};

}  // namespace cv::fakes
