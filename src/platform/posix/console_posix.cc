// The console on POSIX: standard output and input as they are (the terminal speaks UTF-8 and
// ANSI sequences), and a line read with poll() on standard input and a wake-up pipe that the
// ending context writes to.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/console.h"

namespace cv::platform {

namespace {

class PosixConsole final : public Console {
 public:
  PosixConsole() {
    terminal_ = isatty(STDOUT_FILENO) == 1;
    const char* term = std::getenv("TERM");
    color_ = terminal_ && term != nullptr && std::strcmp(term, "dumb") != 0;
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
    color_ = on;
  }

  Result<std::string> ReadLine(const Context& ctx) override {
    std::lock_guard lock(in_mu_);
    int wake[2];
    if (pipe(wake) != 0) {
      return {{}, Error::New(std::string("read input: ") + std::strerror(errno))};
    }
    fcntl(wake[0], F_SETFD, FD_CLOEXEC);
    fcntl(wake[1], F_SETFD, FD_CLOEXEC);
    fcntl(wake[1], F_SETFL, O_NONBLOCK);
    Result<std::string> out;
    {
      Registration reg = ctx.OnDone([fd = wake[1]] {
        char b = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
      });
      out = ReadLocked(ctx, wake[0]);
    }  // the registration ends before the pipe closes
    close(wake[0]);
    close(wake[1]);
    return out;
  }

 private:
  // Takes a line out of the buffer when one is complete.
  bool TakeLine(std::string& line) {
    size_t nl = buffer_.find('\n');
    if (nl == std::string::npos) return false;
    line = buffer_.substr(0, nl);
    buffer_.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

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
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      int r = poll(fds, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return {{}, Error::New(std::string("read input: ") + std::strerror(errno))};
      }
      if (fds[1].revents != 0) continue;  // the context ended
      if (fds[0].revents == 0) continue;
      char chunk[4096];
      ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return {{}, Error::New(std::string("read input: ") + std::strerror(errno))};
      }
      if (n == 0) {
        eof_ = true;
        continue;
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  std::mutex out_mu_;
  bool terminal_ = false;
  bool color_ = false;
  std::mutex in_mu_;
  std::string buffer_;  // read ahead of the current line (a pipe may deliver several lines)
  bool eof_ = false;
};

}  // namespace

Console& DefaultConsole() {
  static Console* c = new PosixConsole();
  return *c;
}

}  // namespace cv::platform
