#include "base/task.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <utility>

#include "base/thread.h"

namespace cv {

void Go(std::function<void()> fn) {
  StartDetachedThread([fn = std::move(fn)] {
    try {
      fn();
    } catch (const std::exception& e) {
      std::cerr << std::string("unexpected failure in background task: ") + e.what() + "\n";
    } catch (...) {
      std::cerr << "unexpected failure in background task\n";
    }
  });
}

void ExitProcess(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  EndProcess(status);
}

}  // namespace cv
