// Detached tasks and the process exit that tolerates them.
//
// A task started with Go owns everything it uses through shared state, so a caller may stop
// waiting for it (RunWithContext returns when the context ends) while it runs to its end. Since
// such tasks may still be running when the program finishes, the process ends through ExitProcess,
// which flushes the standard streams and exits without running static destructors under them.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/channel.h"
#include "base/context.h"
#include "base/error.h"

namespace cv {

// Runs fn on a new detached thread. An exception escaping fn is reported on standard error and
// otherwise ignored.
void Go(std::function<void()> fn);

// Runs fn on a task of its own and returns its outcome, or no value and the context's error if
// the context ends first. An abandoned task runs to its end and leaves its outcome in a one-slot
// queue that nobody reads. An exception escaping fn, or a task that cannot be started, is an
// error outcome at once ("unexpected failure: ..."), not a wait for the context's end.
template <typename T>
Result<T> RunWithContext(const Context& ctx, std::function<Result<T>()> fn) {
  Channel<Result<T>> done(1);
  auto failed = [](const char* what) {
    return Result<T>{T{}, Error::New(std::string("unexpected failure: ") + what)};
  };
  try {
    Go([done, fn = std::move(fn), failed]() mutable {
      try {
        done.TrySend(fn());
      } catch (const std::exception& e) {
        done.TrySend(failed(e.what()));
      } catch (...) {
        done.TrySend(failed("unknown exception"));
      }
    });
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  auto got = done.Recv(ctx);
  if (got.value) return std::move(*got.value);
  return Result<T>{T{}, got.err};
}

// Flushes standard output and standard error, runs the exit hooks (the one added last first) and
// ends the process with the status, without running static destructors or atexit handlers.
[[noreturn]] void ExitProcess(int status);

// Adds a step for ExitProcess to run before the process ends (what the platform must put back
// or wait for). The hooks run once, on the thread that calls ExitProcess first; an exception
// escaping a hook is ignored.
void AtProcessExit(std::function<void()> hook);

}  // namespace cv
