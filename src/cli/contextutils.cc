#include "cli/contextutils.h"

#include <exception>
#include <memory>
#include <mutex>

#include "base/task.h"

namespace cv::contextutils {

std::pair<Context, CancelFunc> SigCancelCtx(const Context& parent,
                                            const std::vector<platform::Signal>& signals) {
  auto [ctx, cancel] = WithCancel(parent);
  if (!ctx.CanEnd() || ctx.Done()) return {ctx, cancel};

  // Shared by every copy of the stop operation, so that any of them ends the subscription.
  struct Holder {
    std::mutex mu;
    std::unique_ptr<platform::SignalSubscription> sub;
  };
  auto holder = std::make_shared<Holder>();
  // The sink runs where the platform delivers signals, which may hold the subscription list; the
  // cancellation (and the context's callbacks with it) runs on a task of its own, started only
  // when a signal comes, so that a command that never gets one starts no thread for it.
  holder->sub = platform::NotifySignals(signals, [cancel = cancel](platform::Signal) {
    try {
      Go(cancel);
    } catch (const std::exception&) {
      cancel();  // no thread to be had: cancelling here is still better than ignoring Ctrl+C
    }
  });
  return {ctx, [holder, cancel = cancel] {
            {
              std::lock_guard lk(holder->mu);
              holder->sub.reset();
            }
            cancel();
          }};
}

}  // namespace cv::contextutils
