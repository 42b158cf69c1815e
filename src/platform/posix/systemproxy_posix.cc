// POSIX systems keep no proxy setting of their own beyond the environment variables, which the
// proxy rules read themselves.
#include "platform/systemproxy.h"

namespace cv::platform {

Result<SystemProxySettings> CurrentUserSystemProxy() { return {SystemProxySettings{}, Error()}; }

}  // namespace cv::platform
