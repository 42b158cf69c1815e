// Context: cancellation, deadlines and request-scoped values for blocking work.
//
// A Context is a cheap, copyable handle to shared state. It ends once, either because its cancel
// function was called, because its deadline passed, or because its parent ended; Err() then tells
// which ("context canceled" or "context deadline exceeded"). Blocking work subscribes with
// OnDone() to be woken the moment the context ends (closing a socket, killing a child process,
// aborting a transfer). Deadlines are served by one process-wide timer thread, not a thread each.
//
// All members are safe to call from any thread.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>

#include "base/error.h"

namespace cv {

using Clock = std::chrono::steady_clock;

namespace detail {
struct CancelState;
struct ContextNode;
}  // namespace detail

// The key of a context value: a key type plus a text. Two keys match only when both agree, so a
// package's keys never collide with another's that happen to use the same text.
class ContextKey {
 public:
  template <typename Tag>
  static ContextKey Of(std::string text) {
    return ContextKey(std::type_index(typeid(Tag)), std::move(text));
  }
  bool operator==(const ContextKey& o) const { return type_ == o.type_ && text_ == o.text_; }
  const std::string& Text() const { return text_; }

 private:
  ContextKey(std::type_index t, std::string text) : type_(t), text_(std::move(text)) {}
  std::type_index type_;
  std::string text_;
};

// A callback subscription made with Context::OnDone. Destroying it (or calling Stop) removes the
// callback; if the callback is running on another thread at that moment, Stop waits for it to
// return, so the callback may safely refer to objects that live as long as the registration.
class Registration {
 public:
  Registration() = default;
  Registration(Registration&& o) noexcept;
  Registration& operator=(Registration&& o) noexcept;
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration();

  // Removes the callback. Returns true when that kept it from running.
  bool Stop();

 private:
  friend struct detail::CancelState;
  Registration(std::weak_ptr<detail::CancelState> s, uint64_t id) : state_(std::move(s)), id_(id) {}
  std::weak_ptr<detail::CancelState> state_;
  uint64_t id_ = 0;
};

class Context {
 public:
  // The background context: never ends, has no values.
  Context() = default;

  // True once the context has ended.
  bool Done() const;
  // No error while running; ErrCanceled() or ErrDeadlineExceeded() once ended.
  Error Err() const;
  // The time at which the context ends by itself, if any.
  std::optional<Clock::time_point> Deadline() const;
  // False for contexts that can never end (the background context and its value children).
  bool CanEnd() const;

  // Blocks until the context ends. Never returns for a context that cannot end.
  void Wait() const;
  // Blocks until the context ends or the time-out passes; true when it ended.
  bool WaitFor(Clock::duration timeout) const;
  bool WaitUntil(Clock::time_point when) const;

  // The value stored under the key by this context or its nearest ancestor, or nullptr.
  const std::any* Value(const ContextKey& key) const;

  // Runs fn once when the context ends, on the thread that ends it (fn must be quick and must not
  // throw). If the context has already ended, fn runs at once on the calling thread. For a context
  // that cannot end, fn never runs.
  [[nodiscard]] Registration OnDone(std::function<void()> fn) const;

 private:
  friend std::pair<Context, std::function<void()>> WithDeadline(const Context&, Clock::time_point);
  friend std::pair<Context, std::function<void()>> WithCancel(const Context&);
  friend Context WithValue(const Context&, ContextKey, std::any);
  explicit Context(std::shared_ptr<const detail::ContextNode> n) : node_(std::move(n)) {}
  detail::CancelState* State() const;
  std::shared_ptr<const detail::ContextNode> node_;
};

// Cancels a context made by WithCancel/WithDeadline/WithTimeout. Idempotent, callable from any
// thread; also releases the context's timer and its subscription on the parent.
using CancelFunc = std::function<void()>;

Context Background();
std::pair<Context, CancelFunc> WithCancel(const Context& parent);
// Ends with "context deadline exceeded" at `when`, or earlier when the parent ends. A parent
// deadline that comes first is kept.
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point when);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout);
Context WithValue(const Context& parent, ContextKey key, std::any value);

}  // namespace cv
