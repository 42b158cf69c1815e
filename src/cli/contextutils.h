// A context that the interrupt and termination signals cancel.
#pragma once

#include <utility>
#include <vector>

#include "base/context.h"
#include "platform/signals.h"

namespace cv::contextutils {

// Returns a child of parent that is cancelled when one of the signals arrives, and a stop
// operation that ends the signal subscription and then cancels the context. While subscribed,
// the signals do not end the process: the first cancels the context, later ones do nothing.
std::pair<Context, CancelFunc> SigCancelCtx(const Context& parent,
                                            const std::vector<platform::Signal>& signals);

}  // namespace cv::contextutils
