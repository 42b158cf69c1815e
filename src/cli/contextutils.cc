#include "cli/contextutils.h"

#include <memory>
#include <mutex>

#include "base/channel.h"
#include "base/task.h"

namespace cv::contextutils {

std::pair<Context, CancelFunc> SigCancelCtx(const Context& parent,
                                            const std::vector<platform::Signal>& signals) {
  auto [ctx, cancel] = WithCancel(parent);
  if (!ctx.CanEnd() || ctx.Done()) return {ctx, cancel};

  Channel<platform::Signal> queue(1);
  // Shared by every copy of the stop operation, so that any of them ends the subscription.
  struct Holder {
    std::mutex mu;
    std::unique_ptr<platform::SignalSubscription> sub;
  };
  auto holder = std::make_shared<Holder>();
  holder->sub =
      platform::NotifySignals(signals, [queue](platform::Signal s) mutable { queue.TrySend(s); });
  Go([ctx = ctx, cancel = cancel, queue]() mutable {
    if (queue.Recv(ctx).value) cancel();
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
