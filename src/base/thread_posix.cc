#include "base/thread.h"

#include <thread>
#include <utility>

namespace cv {

void StartDetachedThread(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }

}  // namespace cv
