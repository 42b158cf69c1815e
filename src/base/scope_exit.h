// ScopeExit: runs a function when the scope that holds it ends, by return or by exception.
//
//   auto [ctx, cancel] = WithTimeout(parent, limit);
//   ScopeExit release([&] { cancel(); });
#pragma once

#include <utility>

namespace cv {

template <typename F>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(F fn) : fn_(std::move(fn)) {}
  ~ScopeExit() { fn_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F fn_;
};

}  // namespace cv
