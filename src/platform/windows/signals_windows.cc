// Signals on Windows: console control events. Ctrl+C and Ctrl+Break are the interrupt; closing
// the console window, logging off and shutting down are the termination signal. The handler runs
// on a thread the system creates for it and hands the event to the subscribers' sinks.
#include <windows.h>

#include <list>
#include <mutex>

#include "platform/signals.h"

namespace cv::platform {

namespace {

struct Subscriber {
  std::vector<Signal> signals;
  std::function<void(Signal)> sink;
};

std::mutex g_mu;
std::list<Subscriber>* g_subs = new std::list<Subscriber>();  // never destroyed
bool g_installed = false;
// How long a closing console's handler holds the process open: under the system's 5 s.
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI OnConsoleEvent(DWORD type) {
  Signal s;
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      s = Signal::kInterrupt;
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      s = Signal::kTerminate;
      break;
    default:
      return FALSE;
  }
  bool handled = false;
  {
    std::lock_guard lk(g_mu);
    for (const Subscriber& sub : *g_subs) {
      for (Signal want : sub.signals) {
        if (want == s) {
          sub.sink(s);
          handled = true;
        }
      }
    }
  }
  if (handled && type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) {
    // For a closed window, a logoff or a shutdown the system ends the process as soon as this
    // handler returns (or after about 5 s): the wait gives the program the time to end its work
    // and write what it has (interactive mode's log bundle). A program that ends first ends this
    // thread with it.
    Sleep(kCloseGraceMs);
  }
  return handled ? TRUE : FALSE;  // FALSE: the next handler (the default one ends the process)
}

class WindowsSubscription final : public SignalSubscription {
 public:
  explicit WindowsSubscription(std::list<Subscriber>::iterator it) : it_(it) {}
  ~WindowsSubscription() override {
    std::lock_guard lk(g_mu);
    g_subs->erase(it_);
  }

 private:
  std::list<Subscriber>::iterator it_;
};

}  // namespace

std::unique_ptr<SignalSubscription> NotifySignals(const std::vector<Signal>& signals,
                                                  std::function<void(Signal)> sink) {
  std::lock_guard lk(g_mu);
  if (!g_installed) {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    g_installed = true;
  }
  g_subs->push_back(Subscriber{signals, std::move(sink)});
  return std::make_unique<WindowsSubscription>(std::prev(g_subs->end()));
}

}  // namespace cv::platform
