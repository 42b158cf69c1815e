// The console on Windows. Text goes to a console window through WriteConsoleW, so UTF-8 shows
// whatever the console's code page; to a pipe or file it goes as the UTF-8 bytes. Colour needs
// the console's virtual-terminal processing, switched on with the colour. Input is read by one
// thread of its own (a console read cannot be interrupted), which hands what it reads to
// ReadLine; a waiting ReadLine also wakes when its context ends.
#include <condition_variable>
#include <mutex>
#include <string>

#include "base/thread.h"
#include "platform/console.h"
#include "platform/windows/winutil.h"

namespace cv::platform {

namespace {

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// Switches virtual-terminal processing and UTF-8 output on; false when the console cannot.
bool PrepareForEscapes(HANDLE out) {
  DWORD mode = 0;
  if (!GetConsoleMode(out, &mode)) return false;
  SetConsoleOutputCP(CP_UTF8);
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

class WindowsConsole final : public Console {
 public:
  WindowsConsole() : out_(GetStdHandle(STD_OUTPUT_HANDLE)), in_(GetStdHandle(STD_INPUT_HANDLE)) {
    terminal_ = IsConsole(out_);
    color_ = terminal_ && PrepareForEscapes(out_);
  }

  void Write(std::string_view text) override {
    std::lock_guard lock(out_mu_);
    if (terminal_) {
      std::wstring w = win::Widen(text);
      const wchar_t* p = w.data();
      size_t left = w.size();
      while (left > 0) {
        DWORD n = 0;
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 8192));
        if (!WriteConsoleW(out_, p, chunk, &n, nullptr) || n == 0) return;
        p += n;
        left -= n;
      }
      return;
    }
    while (!text.empty()) {
      DWORD n = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1u << 20));
      if (!WriteFile(out_, text.data(), chunk, &n, nullptr) || n == 0) return;
      text.remove_prefix(n);
    }
  }

  bool IsTerminal() override { return terminal_; }

  int Columns() override {
    if (!terminal_) return 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out_, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
  }

  bool ColorEnabled() override {
    std::lock_guard lock(out_mu_);
    return color_;
  }

  void SetColorEnabled(bool on) override {
    std::lock_guard lock(out_mu_);
    if (on && terminal_) PrepareForEscapes(out_);
    color_ = on;
  }

  Result<std::string> ReadLine(const Context& ctx) override {
    if (ctx.Done()) return {{}, ctx.Err()};
    // Registered before the lock is taken and ended after it is released: the callback takes it.
    Registration reg = ctx.OnDone([this] {
      std::lock_guard l(in_mu_);
      in_cv_.notify_all();
    });
    std::unique_lock lock(in_mu_);
    if (!reader_started_) {
      reader_started_ = true;
      StartDetachedThread([this] { ReadInput(); });
    }
    Result<std::string> out = NextLine(ctx, lock);
    lock.unlock();
    return out;
  }

 private:
  Result<std::string> NextLine(const Context& ctx, std::unique_lock<std::mutex>& lock) {
    for (;;) {
      if (ctx.Done()) return {{}, ctx.Err()};
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return {std::move(line), {}};
      }
      if (eof_) {
        if (!read_error_.empty()) return {{}, Error::New("read input: " + read_error_)};
        if (buffer_.empty()) return {{}, Error::New("end of input", ErrorKind::kNotFound)};
        std::string line;
        line.swap(buffer_);
        return {std::move(line), {}};
      }
      in_cv_.wait(lock);
    }
  }

  // The reader thread: console input as UTF-16 converted to UTF-8, other input as bytes.
  void ReadInput() {
    bool console = IsConsole(in_);
    for (;;) {
      std::string got;
      DWORD err = ERROR_SUCCESS;
      if (console) {
        wchar_t buf[1024];
        DWORD n = 0;
        if (!ReadConsoleW(in_, buf, 1024, &n, nullptr)) err = GetLastError();
        // Ctrl+Z at the start of a line is the console's end of input.
        if (err == ERROR_SUCCESS && n > 0 && buf[0] == 0x1A) n = 0;
        got = win::Narrow(std::wstring_view(buf, n));
      } else {
        char buf[4096];
        DWORD n = 0;
        if (!::ReadFile(in_, buf, sizeof buf, &n, nullptr)) err = GetLastError();
        got.assign(buf, n);
      }
      std::lock_guard lock(in_mu_);
      buffer_ += got;
      if (got.empty()) {
        eof_ = true;
        if (err != ERROR_SUCCESS && err != ERROR_BROKEN_PIPE && err != ERROR_HANDLE_EOF) {
          read_error_ = win::SystemMessage(err);
        }
      }
      in_cv_.notify_all();
      if (eof_) return;
    }
  }

  HANDLE out_;
  HANDLE in_;
  std::mutex out_mu_;
  bool terminal_ = false;
  bool color_ = false;
  std::mutex in_mu_;
  std::condition_variable in_cv_;
  bool reader_started_ = false;
  std::string buffer_;  // read ahead of the current line
  bool eof_ = false;
  std::string read_error_;
};

}  // namespace

Console& DefaultConsole() {
  static Console* c = new WindowsConsole();
  return *c;
}

}  // namespace cv::platform
