// Channel<T>: a queue between tasks, buffered (capacity N) or a rendezvous (capacity 0).
//
// A Channel is a handle: copies share one queue. With capacity 0 a Send completes only when a
// receiver has taken the value. Close() wakes every waiter; receivers still get what was queued
// before the close, then nothing. Safe to use from any number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/context.h"
#include "base/error.h"

namespace cv {

template <typename T>
class Channel {
 public:
  explicit Channel(size_t capacity = 0) : s_(std::make_shared<State>(capacity)) {}

  // Blocks until the value is queued (capacity > 0) or taken (capacity 0). False when the
  // channel is closed before that.
  bool Send(T value) { return SendImpl(std::move(value), nullptr) == SendOutcome::kSent; }

  // As Send, but gives up when the context ends: returns the context's error (the value is then
  // not delivered), or "send on closed channel".
  Error Send(const Context& ctx, T value) {
    switch (SendImpl(std::move(value), &ctx)) {
      case SendOutcome::kSent:
        return Error();
      case SendOutcome::kClosed:
        return Error::New("send on closed channel");
      case SendOutcome::kContextEnded:
        break;
    }
    return ctx.Err();
  }

  // Queues the value only if that needs no waiting: room in the buffer, or (capacity 0) a
  // receiver already waiting.
  bool TrySend(T value) {
    std::lock_guard lk(s_->mu);
    if (s_->closed) return false;
    if (s_->capacity == 0) {
      if (s_->waiting_receivers <= s_->queue.size()) return false;
    } else if (s_->queue.size() >= s_->capacity) {
      return false;
    }
    s_->queue.push_back(Item{std::move(value), ++s_->sent});
    s_->cv.notify_all();
    return true;
  }

  // Blocks until a value arrives; nullopt once the channel is closed and drained.
  std::optional<T> Recv() { return RecvImpl(nullptr).value; }

  // The outcome of a receive that may end with the context.
  struct Received {
    std::optional<T> value;  // set when a value was taken
    Error err;               // the context's error when it ended first
  };
  // Blocks until a value arrives, the channel is closed and drained (no value, no error), or the
  // context ends (no value, its error).
  Received Recv(const Context& ctx) { return RecvImpl(&ctx); }

  std::optional<T> TryRecv() {
    std::lock_guard lk(s_->mu);
    if (s_->queue.empty()) return std::nullopt;
    return TakeLocked();
  }

  void Close() {
    std::lock_guard lk(s_->mu);
    s_->closed = true;
    s_->cv.notify_all();
  }

  size_t Capacity() const { return s_->capacity; }
  // Number of queued values not yet received.
  size_t Size() const {
    std::lock_guard lk(s_->mu);
    return s_->queue.size();
  }

 private:
  enum class SendOutcome { kSent, kClosed, kContextEnded };

  struct Item {
    T value;
    uint64_t ticket;
  };

  struct State {
    explicit State(size_t cap) : capacity(cap) {}
    const size_t capacity;
    mutable std::mutex mu;
    std::condition_variable cv;
    std::deque<Item> queue;
    uint64_t sent = 0;      // tickets handed out
    uint64_t received = 0;  // highest ticket taken (tickets are taken in order)
    size_t waiting_receivers = 0;
    bool closed = false;
  };

  // Wakes this channel's waiters when the context ends.
  Registration Watch(const Context* ctx) {
    if (ctx == nullptr) return Registration();
    std::weak_ptr<State> weak = s_;
    return ctx->OnDone([weak] {
      if (auto s = weak.lock()) {
        std::lock_guard lk(s->mu);
        s->cv.notify_all();
      }
    });
  }

  SendOutcome SendImpl(T value, const Context* ctx) {
    Registration reg = Watch(ctx);
    std::unique_lock lk(s_->mu);
    auto ended = [&] { return ctx != nullptr && ctx->Done(); };
    size_t room = s_->capacity == 0 ? 1 : s_->capacity;
    s_->cv.wait(lk, [&] { return s_->closed || ended() || s_->queue.size() < room; });
    if (s_->closed) return SendOutcome::kClosed;
    if (ended()) return SendOutcome::kContextEnded;
    uint64_t ticket = ++s_->sent;
    s_->queue.push_back(Item{std::move(value), ticket});
    s_->cv.notify_all();
    if (s_->capacity > 0) return SendOutcome::kSent;
    // Rendezvous: wait until a receiver took our value.
    s_->cv.wait(lk, [&] { return s_->received >= ticket || s_->closed || ended(); });
    if (s_->received >= ticket) return SendOutcome::kSent;
    // Not taken: withdraw the value.
    for (auto it = s_->queue.begin(); it != s_->queue.end(); ++it) {
      if (it->ticket == ticket) {
        s_->queue.erase(it);
        break;
      }
    }
    s_->cv.notify_all();
    return s_->closed ? SendOutcome::kClosed : SendOutcome::kContextEnded;
  }

  Received RecvImpl(const Context* ctx) {
    Registration reg = Watch(ctx);
    std::unique_lock lk(s_->mu);
    auto ended = [&] { return ctx != nullptr && ctx->Done(); };
    ++s_->waiting_receivers;
    s_->cv.notify_all();
    s_->cv.wait(lk, [&] { return !s_->queue.empty() || s_->closed || ended(); });
    --s_->waiting_receivers;
    if (!s_->queue.empty()) return Received{TakeLocked(), Error()};
    if (ended()) return Received{std::nullopt, ctx->Err()};
    return Received{};
  }

  T TakeLocked() {
    Item item = std::move(s_->queue.front());
    s_->queue.pop_front();
    s_->received = item.ticket;
    s_->cv.notify_all();
    return std::move(item.value);
  }

  std::shared_ptr<State> s_;
};

}  // namespace cv
