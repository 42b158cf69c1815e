// The bodies of the five check groups: each asks the other subsystems through Deps, steps the
// progress bar as it goes and returns its record.
#pragma once

#include "base/context.h"
#include "checkrun/records.h"
#include "checkrun/run.h"

namespace cv::checkrun {

BasicCheckResult performBasicChecks(const Context& ctx, const ProgressStep& step,
                                    const CheckRequest& request, const Deps& deps);
NetworkCheckResult performNetworkChecks(const Context& ctx, const ProgressStep& step,
                                        const CheckRequest& request, const Deps& deps);
PortCheckingResult performPortChecking(const Context& ctx, const ProgressStep& step,
                                       const CheckRequest& request, const Deps& deps);
ProtocolCheckResult performProtocolChecks(const Context& ctx, const ProgressStep& step,
                                          const CheckRequest& request, const Deps& deps);
PrinterCheckResult performPrinterStatusCheck(const Context& ctx, const ProgressStep& step,
                                             const CheckRequest& request, const Deps& deps);

}  // namespace cv::checkrun
