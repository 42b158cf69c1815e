// Delivery of the interrupt and termination signals to the program instead of ending it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace cv::platform {

// Interrupt: Ctrl+C (SIGINT; on Windows also Ctrl+Break). Terminate: SIGTERM (on Windows the
// console close, log-off and shutdown events).
enum class Signal { kInterrupt, kTerminate };

// While it exists, the subscribed signals no longer end the process; each arrival is handed to
// the sink instead, on a thread of the signal layer. The sink must not block. Destroying the
// subscription ends it; when no subscription for a signal remains, its default action returns.
class SignalSubscription {
 public:
  virtual ~SignalSubscription() = default;
};

std::unique_ptr<SignalSubscription> NotifySignals(const std::vector<Signal>& signals,
                                                  std::function<void(Signal)> sink);

}  // namespace cv::platform
