/*
 * Implements contexts as a chain of immutable nodes, each pointing to its parent and holding at
 * most one key/value pair. WithCancel and WithDeadline nodes get a fresh CancelState, while
 * WithValue nodes share their parent's. A CancelState keeps the done flag, the first error, the
 * deadline and the OnDone callbacks, which Cancel runs one by one outside its lock. A child ends
 * through a callback it registers on its parent's state, and a deadline through a ScheduleTimer
 * timer. Registration handles withdraw a callback.
 */
#include "base/context.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "base/timer.h"

namespace cv {
namespace detail {

// The cancellation state shared by a cancellable context, its value children and its handles.
struct CancelState {
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<bool> done{false};
  Error err;                                  // set once, under mu
  std::optional<Clock::time_point> deadline;  // fixed before the context is handed out
  // Ids only grow, so Cancel runs callbacks in registration order.
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t next_id = 0;
  uint64_t running_id = 0;  // the callback being run by Cancel, 0 when none
  // Lets a callback stop its own registration inside Cancel's loop without waiting on itself,
  // which would deadlock.
  std::thread::id running_thread;
  Registration parent_reg;  // our subscription on the parent's state
  // Nonzero while a deadline timer is pending; Cancel takes and clears it, and the destructor
  // cancels what is left.
  uint64_t timer_id = 0;

  ~CancelState() {
    if (timer_id != 0) CancelTimer(timer_id);
  }

  // On a state already done, fn runs at once on the caller's thread, after mu is released, and the
  // returned Registration is empty.
  Registration Register(std::shared_ptr<CancelState> self, std::function<void()> fn) {
    {
      std::lock_guard lk(mu);
      if (!done) {
        uint64_t id = ++next_id;
        callbacks.emplace(id, std::move(fn));
        return Registration(self, id);
      }
    }
    fn();
    return Registration();
  }

  // True only when the callback was removed before running; if another thread is running it, this
  // waits until it returns.
  bool Unregister(uint64_t id) {
    std::unique_lock lk(mu);
    if (callbacks.erase(id) > 0) return true;
    if (running_id == id && running_thread != std::this_thread::get_id()) {
      cv.wait(lk, [&] { return running_id != id; });
    }
    return false;
  }

  // Only the first call records an error; later calls return at once.
  void Cancel(const Error& e) {
    Registration parent;
    uint64_t timer = 0;
    {
      std::lock_guard lk(mu);
      if (done) return;
      err = e;
      done = true;
      parent = std::move(parent_reg);
      timer = timer_id;
      timer_id = 0;
    }
    cv.notify_all();
    // The timer and parent subscription are taken under mu but released after it, so neither runs
    // while mu is held.
    if (timer != 0) CancelTimer(timer);
    // Callbacks stay in the map until they run, so that a registration removed meanwhile is
    // never called.
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lk(mu);
        if (callbacks.empty()) break;
        auto it = callbacks.begin();
        running_id = it->first;
        running_thread = std::this_thread::get_id();
        fn = std::move(it->second);
        callbacks.erase(it);
      }
      // fn runs without mu, so it may register, unregister or read this state.
      fn();
      {
        std::lock_guard lk(mu);
        running_id = 0;
      }
      cv.notify_all();
    }
    // Drops this finished child's callback from a longer-lived parent.
    parent.Stop();
  }

  Error GetErr() {
    std::lock_guard lk(mu);
    return err;
  }
};

struct ContextNode {
  std::shared_ptr<CancelState> state;  // null: never ends
  std::shared_ptr<const ContextNode> parent;
  std::optional<std::pair<ContextKey, std::any>> value;
};

}  // namespace detail

using detail::CancelState;

Registration::Registration(Registration&& o) noexcept
    : state_(std::move(o.state_)), id_(std::exchange(o.id_, 0)) {}

Registration& Registration::operator=(Registration&& o) noexcept {
  if (this != &o) {
    Stop();
    state_ = std::move(o.state_);
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

Registration::~Registration() { Stop(); }

// An empty, moved-from or already stopped handle has id_ 0 and returns false; a destroyed state
// also gives false.
bool Registration::Stop() {
  if (id_ == 0) return false;
  uint64_t id = std::exchange(id_, 0);
  auto s = state_.lock();
  state_.reset();
  return s ? s->Unregister(id) : false;
}

CancelState* Context::State() const { return node_ ? node_->state.get() : nullptr; }

bool Context::Done() const {
  CancelState* s = State();
  return s != nullptr && s->done.load();
}

Error Context::Err() const {
  CancelState* s = State();
  return s ? s->GetErr() : Error();
}

std::optional<Clock::time_point> Context::Deadline() const {
  CancelState* s = State();
  return s ? s->deadline : std::nullopt;
}

bool Context::CanEnd() const { return State() != nullptr; }

void Context::Wait() const {
  CancelState* s = State();
  if (s == nullptr) {
    // A context that can never end blocks forever.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::unique_lock lk(s->mu);
  s->cv.wait(lk, [&] { return s->done.load(); });
}

bool Context::WaitFor(Clock::duration timeout) const { return WaitUntil(Clock::now() + timeout); }

bool Context::WaitUntil(Clock::time_point when) const {
  CancelState* s = State();
  if (s == nullptr) {
    std::this_thread::sleep_until(when);
    return false;
  }
  std::unique_lock lk(s->mu);
  return s->cv.wait_until(lk, when, [&] { return s->done.load(); });
}

// Searches from this node toward the root, so the nearest value for a key shadows outer ones.
const std::any* Context::Value(const ContextKey& key) const {
  for (const detail::ContextNode* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->value && n->value->first == key) return &n->value->second;
  }
  return nullptr;
}

Registration Context::OnDone(std::function<void()> fn) const {
  if (!node_ || !node_->state) return Registration();
  return node_->state->Register(node_->state, std::move(fn));
}

Context Background() { return Context(); }

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto st = std::make_shared<CancelState>();
  st->deadline = parent.Deadline();
  if (CancelState* ps = parent.State()) {
    std::weak_ptr<CancelState> weak = st;
    // If the parent is already done, Register runs this at once, cancelling st with the parent's
    // error before the child is returned.
    Registration reg = ps->Register(parent.node_->state, [weak, ps] {
      if (auto child = weak.lock()) child->Cancel(ps->GetErr());
    });
    Registration stale;
    {
      std::lock_guard lk(st->mu);
      // st is already done when the parent ended during Register; stale then dies after the lock
      // is released instead of being kept.
      if (st->done) {
        stale = std::move(reg);
      } else {
        st->parent_reg = std::move(reg);
      }
    }
  }
  auto node = std::make_shared<detail::ContextNode>();
  node->state = st;
  node->parent = parent.node_;
  return {Context(std::move(node)), [st] { st->Cancel(ErrCanceled()); }};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point when) {
  auto parent_deadline = parent.Deadline();
  // A deadline no earlier than the parent's adds nothing: with the parent at 10s and when at 12s,
  // the child ends at 10s anyway.
  if (parent_deadline && *parent_deadline <= when) return WithCancel(parent);
  auto [ctx, cancel] = WithCancel(parent);
  std::shared_ptr<CancelState> st = ctx.node_->state;
  st->deadline = when;  // not yet visible to any other thread through this handle
  // A deadline already past cancels at once, with no timer.
  if (when <= Clock::now()) {
    st->Cancel(ErrDeadlineExceeded());
    return {ctx, cancel};
  }
  std::weak_ptr<CancelState> weak = st;
  uint64_t id = detail::ScheduleTimer(when, [weak] {
    if (auto s = weak.lock()) s->Cancel(ErrDeadlineExceeded());
  });
  bool release = false;
  {
    std::lock_guard lk(st->mu);
    // The parent may have ended, or the timer fired, before timer_id was stored; Cancel then saw
    // 0, so the timer is cancelled here.
    if (st->done) {
      release = true;
    } else {
      st->timer_id = id;
    }
  }
  if (release) detail::CancelTimer(id);
  return {ctx, cancel};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

Context WithValue(const Context& parent, ContextKey key, std::any value) {
  auto node = std::make_shared<detail::ContextNode>();
  // Shares the parent's CancelState, so this node ends exactly when the parent does.
  node->state = parent.node_ ? parent.node_->state : nullptr;
  node->parent = parent.node_;
  node->value.emplace(std::move(key), std::move(value));
  return Context(std::move(node));
}

}  // namespace cv
