// The console on POSIX: standard output and input as they are (the terminal speaks UTF-8 and
// ANSI sequences), and a line read with poll() on standard input and a wake-up pipe that the
// ending context writes to.
//
// At a prompt on a terminal the line is edited by LineEditor with the terminal in raw mode for
// the time of the read: no canonical input and no echo, but ISIG kept so that Ctrl+C still
// raises SIGINT, which ends the context through the signal layer and so the read. Ctrl+\ and
// Ctrl+Z are switched off meanwhile, as a stopped or dumped process would leave the terminal
// raw. The saved settings come back on every way out of the read.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/lineedit.h"
#include "platform/posix/fd.h"

namespace cv::platform {

namespace {

using namespace std::chrono_literals;

// How long the rest of an escape sequence may take before ESC counts as the Escape key alone, and
// how long a bracketed paste may pause before it counts as over.
constexpr auto kEscapeWait = 100ms;
constexpr auto kPasteWait = 1s;

constexpr std::string_view kPasteOn = "\x1b[?2004h";
constexpr std::string_view kPasteOff = "\x1b[?2004l";

// Standard input in raw mode while it exists; the settings found are set again at its end.
class RawInput {
 public:
  RawInput() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    on_ = Set(raw);
  }
  ~RawInput() {
    if (on_) Set(saved_);
  }
  RawInput(const RawInput&) = delete;
  RawInput& operator=(const RawInput&) = delete;

  bool on() const { return on_; }

 private:
  static bool Set(const termios& t) {
    for (;;) {
      if (tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0) return true;
      if (errno != EINTR) return false;
    }
  }

  termios saved_{};
  bool on_ = false;
};

class PosixConsole final : public Console {
 public:
  PosixConsole() {
    terminal_ = isatty(STDOUT_FILENO) == 1;
    std::optional<std::string> term = GetEnv("TERM");
    color_allowed_ = ColorAllowed(GetEnv("NO_COLOR"), term);
    color_ = terminal_ && term && color_allowed_;
    moves_cursor_ = term && !term->empty() && *term != "dumb";
  }

  void Write(std::string_view text) override {
    std::lock_guard lock(out_mu_);
    while (!text.empty()) {
      ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a closed or broken output loses the text, like stdio would
      text.remove_prefix(static_cast<size_t>(n));
    }
  }

  bool IsTerminal() override { return terminal_; }

  int Columns() override {
    if (!terminal_) return 0;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return 0;
    return ws.ws_col;
  }

  bool ColorEnabled() override {
    std::lock_guard lock(out_mu_);
    return color_;
  }
  void SetColorEnabled(bool on) override {
    std::lock_guard lock(out_mu_);
    color_ = on && color_allowed_;
  }

  Result<std::string> ReadLine(const Context& ctx) override {
    std::lock_guard lock(in_mu_);
    return WithWake(ctx, [&](int wake_fd) { return ReadLocked(ctx, wake_fd); });
  }

  Result<std::string> Prompt(const Context& ctx, std::string_view prompt) override {
    std::lock_guard lock(in_mu_);
    if (!moves_cursor_ || isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) {
      Write(prompt);
      return WithWake(ctx, [&](int wake_fd) { return ReadLocked(ctx, wake_fd); });
    }
    return WithWake(ctx, [&](int wake_fd) { return EditLocked(ctx, wake_fd, prompt); });
  }

 private:
  // Runs read(wake_fd) with a pipe whose reading end wakes when ctx ends.
  template <typename Read>
  Result<std::string> WithWake(const Context& ctx, Read read) {
    int wake[2];
    if (pipe(wake) != 0) {
      return {{}, Error::New(std::string("read input: ") + std::strerror(errno))};
    }
    posix::Fd wake_r(wake[0]), wake_w(wake[1]);
    fcntl(wake_r.get(), F_SETFD, FD_CLOEXEC);
    fcntl(wake_w.get(), F_SETFD, FD_CLOEXEC);
    fcntl(wake_w.get(), F_SETFL, O_NONBLOCK);
    // Declared after the pipe, so it ends before the pipe closes.
    Registration reg = ctx.OnDone([fd = wake_w.get()] {
      char b = 1;
      [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
    });
    return read(wake_r.get());
  }

  // Takes a line out of the buffer when one is complete.
  bool TakeLine(std::string& line) {
    size_t nl = buffer_.find('\n');
    if (nl == std::string::npos) return false;
    line = buffer_.substr(0, nl);
    buffer_.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

  // The plain read: a line as it comes.
  Result<std::string> ReadLocked(const Context& ctx, int wake_fd) {
    std::string line;
    for (;;) {
      if (ctx.Done()) return {{}, ctx.Err()};
      if (TakeLine(line)) return {std::move(line), {}};
      if (eof_) {
        if (buffer_.empty()) return {{}, Error::New("end of input", ErrorKind::kNotFound)};
        line.swap(buffer_);
        return {std::move(line), {}};
      }
      if (Result<bool> got = Fill(wake_fd, -1); got.err) return {{}, got.err};
    }
  }

  // Reads into buffer_ what standard input has (or notes its end), waiting at most wait_ms
  // (forever when negative). False when the wait ran out or the context ended first.
  Result<bool> Fill(int wake_fd, int wait_ms) {
    for (;;) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      int r = poll(fds, 2, wait_ms);
      if (r < 0) {
        if (errno == EINTR) continue;
        return {false, Error::New(std::string("read input: ") + std::strerror(errno))};
      }
      if (r == 0 || fds[1].revents != 0) return {false, {}};
      if (fds[0].revents == 0) continue;
      char chunk[4096];
      ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return {false, Error::New(std::string("read input: ") + std::strerror(errno))};
      }
      if (n == 0) {
        eof_ = true;
      } else {
        buffer_.append(chunk, static_cast<size_t>(n));
      }
      return {true, {}};
    }
  }

  // The edited read: the keys from buffer_ and then from the terminal go to the editor, and the
  // line is redrawn after each batch of them. Raw mode comes before the prompt, so that no key
  // typed as soon as the prompt shows is echoed by the terminal itself.
  Result<std::string> EditLocked(const Context& ctx, int wake_fd, std::string_view prompt) {
    RawInput raw;
    if (!raw.on()) {
      Write(prompt);
      return ReadLocked(ctx, wake_fd);
    }
    editor_.Clear();
    LineView view(prompt);
    Write(std::string(prompt) + std::string(kPasteOn) + view.Begin(Columns()));
    std::string drawn;
    size_t drawn_cursor = 0;
    // Leaves the cursor after the line, bracketed paste off; the terminal's settings follow.
    auto finish = [&](bool next_line) {
      std::string text = editor_.Text();
      std::string out = next_line ? view.End(text, editor_.Size(), Columns())
                                  : view.Draw(text, editor_.Size(), editor_.Size(), Columns());
      out += kPasteOff;
      Write(out);
    };
    for (;;) {
      size_t used = 0;
      LineEditor::Outcome outcome = LineEditor::Outcome::kEditing;
      while (used < buffer_.size() && outcome == LineEditor::Outcome::kEditing) {
        outcome = editor_.Feed(static_cast<unsigned char>(buffer_[used++]));
      }
      buffer_.erase(0, used);
      if (outcome == LineEditor::Outcome::kLine) {
        finish(true);
        return {editor_.Text(), {}};
      }
      if (outcome == LineEditor::Outcome::kEnd) {
        finish(false);
        return {{}, Error::New("end of input", ErrorKind::kNotFound)};
      }
      std::string text = editor_.Text();
      if (text != drawn || editor_.Cursor() != drawn_cursor) {
        Write(view.Draw(text, editor_.Size(), editor_.Cursor(), Columns()));
        drawn = std::move(text);
        drawn_cursor = editor_.Cursor();
      }
      if (ctx.Done()) {
        finish(false);
        return {{}, ctx.Err()};
      }
      if (eof_) {  // the terminal hung up
        finish(false);
        if (editor_.Size() == 0) return {{}, Error::New("end of input", ErrorKind::kNotFound)};
        return {editor_.Text(), {}};
      }
      int wait_ms = -1;
      if (editor_.InSequence()) {
        wait_ms = static_cast<int>(kEscapeWait.count());
      } else if (editor_.Pasting()) {
        wait_ms = static_cast<int>(std::chrono::milliseconds(kPasteWait).count());
      }
      Result<bool> got = Fill(wake_fd, wait_ms);
      if (got.err) {
        finish(false);
        return {{}, got.err};
      }
      if (!got.value && !ctx.Done()) editor_.Timeout();
    }
  }

  std::mutex out_mu_;
  bool terminal_ = false;
  bool color_ = false;
  bool color_allowed_ = true;
  bool moves_cursor_ = false;
  std::mutex in_mu_;
  std::string buffer_;  // read ahead of the current line (a pipe may deliver several lines)
  bool eof_ = false;
  LineEditor editor_;
};

}  // namespace

Console& DefaultConsole() {
  static Console* c = new PosixConsole();
  return *c;
}

}  // namespace cv::platform
