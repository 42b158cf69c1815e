/*
 * Implements both helpers directly: a detached std::thread, and std::_Exit.
 */
#include "base/thread.h"

#include <cstdlib>
#include <thread>
#include <utility>

namespace cv {

void StartDetachedThread(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }

void EndProcess(int status) { std::_Exit(status); }

}  // namespace cv
