// Signals on POSIX: a self-pipe. The handler only writes the signal number to a pipe; one
// dispatcher thread reads it and hands the signal to the subscribers' sinks.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <mutex>
#include <thread>

#include "platform/signals.h"

namespace cv::platform {

namespace {

// Both pipe ends stay -1 until the first Add creates them; the handler writes to end 1 and the
// dispatcher reads end 0.
int g_pipe[2] = {-1, -1};

// Only the async-signal-safe write is used. errno is saved because the interrupted code may be
// reading it. The write end is non-blocking, so a full pipe drops the signal instead of hanging
// the handler.
void OnSignal(int signo) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(signo);
  [[maybe_unused]] ssize_t n = write(g_pipe[1], &b, 1);
  errno = saved;
}

// Any value other than kInterrupt maps to SIGTERM.
int Number(Signal s) { return s == Signal::kInterrupt ? SIGINT : SIGTERM; }

struct Subscriber {
  std::vector<Signal> signals;
  std::function<void(Signal)> sink;
};

// Process-wide and never destroyed: the dispatcher thread lives as long as the process.
class Registry {
 public:
  std::list<Subscriber>::iterator Add(Subscriber sub) {
    std::lock_guard lk(mu_);
    // started_ is set even when pipe() fails, so the pipe is tried once; without a pipe no handler
    // is ever installed.
    if (!started_) {
      if (pipe(g_pipe) == 0) {
        fcntl(g_pipe[0], F_SETFD, FD_CLOEXEC);
        fcntl(g_pipe[1], F_SETFD, FD_CLOEXEC);
        fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
        std::thread([this] { Dispatch(); }).detach();
      }
      started_ = true;
    }
    for (Signal s : sub.signals) {
      // The handler is installed only when a signal's first subscriber arrives.
      if (refs_[Index(s)]++ == 0 && g_pipe[1] >= 0) {
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(Number(s), &sa, nullptr);
      }
    }
    subs_.push_back(std::move(sub));
    return std::prev(subs_.end());
  }

  void Remove(std::list<Subscriber>::iterator it) {
    std::lock_guard lk(mu_);
    for (Signal s : it->signals) {
      // When the last subscriber of a signal leaves, its default action is restored.
      if (--refs_[Index(s)] == 0) {
        struct sigaction sa {};
        sa.sa_handler = SIG_DFL;
        sigemptyset(&sa.sa_mask);
        sigaction(Number(s), &sa, nullptr);
      }
    }
    subs_.erase(it);
  }

 private:
  static int Index(Signal s) { return s == Signal::kInterrupt ? 0 : 1; }

  void Dispatch() {
    for (;;) {
      unsigned char b;
      ssize_t n = read(g_pipe[0], &b, 1);
      if (n < 0 && errno == EINTR) continue;
      // End of file or a read error other than EINTR ends the dispatcher thread.
      if (n <= 0) return;
      Signal s = b == SIGINT ? Signal::kInterrupt : Signal::kTerminate;
      // Sinks run under mu_, so a sink that adds or removes a subscription deadlocks. Remove also
      // waits for a running sink to finish.
      std::lock_guard lk(mu_);
      for (const Subscriber& sub : subs_) {
        for (Signal want : sub.signals) {
          if (want == s) sub.sink(s);
        }
      }
    }
  }

  std::mutex mu_;
  std::list<Subscriber> subs_;
  int refs_[2] = {0, 0};
  bool started_ = false;
};

Registry& TheRegistry() {
  static Registry* r = new Registry();
  return *r;
}

class PosixSubscription final : public SignalSubscription {
 public:
  explicit PosixSubscription(std::list<Subscriber>::iterator it) : it_(it) {}
  // Removing the entry here ends delivery to this sink.
  ~PosixSubscription() override { TheRegistry().Remove(it_); }

 private:
  std::list<Subscriber>::iterator it_;
};

}  // namespace

std::unique_ptr<SignalSubscription> NotifySignals(const std::vector<Signal>& signals,
                                                  std::function<void(Signal)> sink) {
  auto it = TheRegistry().Add(Subscriber{signals, std::move(sink)});
  return std::make_unique<PosixSubscription>(it);
}

}  // namespace cv::platform
