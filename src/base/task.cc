/*
 * Starts detached tasks and ends the process through a list of exit hooks. The list is kept in a
 * heap object that is never freed, so it stays usable while other threads still run during exit.
 */
#include "base/task.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

namespace {

struct ExitHooks {
  std::mutex mu;
  std::vector<std::function<void()>> hooks;
};

// Never destroyed: the process ends without static destructors.
ExitHooks& TheExitHooks() {
  static ExitHooks* h = new ExitHooks();
  return *h;
}

void FlushStandardStreams() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace

void AtProcessExit(std::function<void()> hook) {
  ExitHooks& h = TheExitHooks();
  std::lock_guard lock(h.mu);
  h.hooks.push_back(std::move(hook));
}

void ExitProcess(int status) {
  FlushStandardStreams();
  std::vector<std::function<void()>> hooks;
  {
    ExitHooks& h = TheExitHooks();
    std::lock_guard lock(h.mu);
    // The hooks are swapped out under the lock and run without it, so a hook may call
    // AtProcessExit without deadlocking. The emptied list also means a second ExitProcess finds no
    // hooks.
    hooks.swap(h.hooks);
  }
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
    try {
      (*it)();
    } catch (...) {
    }
  }
  // Flushed again because the hooks may have written output.
  FlushStandardStreams();
  EndProcess(status);
}

}  // namespace cv
