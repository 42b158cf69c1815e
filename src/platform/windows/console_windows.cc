// The console on Windows. Text goes to a console window through WriteConsoleW, so UTF-8 shows
// whatever the console's code page; to a pipe or file it goes as the UTF-8 bytes. Colour needs
// the console's virtual-terminal processing, switched on with the colour. Input is read by one
// thread of its own, which hands what it reads to ReadLine; a waiting ReadLine also wakes when its
// context ends. A console is read only while a ReadLine waits for a line: a read kept pending
// while the next question is printed takes the answer meant for it (and the console echoes it
// over the question), and a read left pending at the end keeps the console's line editing from
// the shell that started us. A read whose ReadLine ends early is cancelled.
//
// A console is read with ReadConsoleW in the console's line mode (line input, echo, processed
// input), where the console itself edits the line (arrows, Home/End, Backspace/Delete, history)
// and turns Ctrl+C into the interrupt; the mode is set when something left it otherwise. A
// control character that the console still lets into a line (Ctrl+A, Tab, a Ctrl+Z after text)
// is dropped from it.
#include <condition_variable>
#include <mutex>
#include <string>

#include "base/task.h"
#include "base/thread.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/lineedit.h"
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

// Puts console input into line mode; virtual-terminal input, which would send the editing keys
// to us as escape sequences, goes off.
void UseLineMode(HANDLE in) {
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) return;
  DWORD want = (mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT) &
               ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_INPUT);
  if (want != mode) SetConsoleMode(in, want);
}

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

class WindowsConsole final : public Console {
 public:
  WindowsConsole() : out_(GetStdHandle(STD_OUTPUT_HANDLE)), in_(GetStdHandle(STD_INPUT_HANDLE)) {
    terminal_ = IsConsole(out_);
    color_allowed_ = ColorAllowed(GetEnv("NO_COLOR"), GetEnv("TERM"));
    if (terminal_) {
      // The console belongs to whoever started us (cmd, PowerShell): what we change of it is put
      // back on the way out, before the process ends.
      saved_.out_cp = GetConsoleOutputCP();
      saved_.has_out_mode = GetConsoleMode(out_, &saved_.out_mode) != 0;
      AtProcessExit([this] { RestoreConsole(); });
    }
    color_ = terminal_ && color_allowed_ && PrepareForEscapes(out_);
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
    on = on && color_allowed_;
    // A console without virtual-terminal processing (the legacy console) would show the escape
    // codes as text: colour stays off there.
    if (on && terminal_) on = PrepareForEscapes(out_);
    color_ = on;
  }

  Result<std::string> ReadLine(const Context& ctx) override {
    if (ctx.Done()) return {{}, ctx.Err()};
    // Registered before the lock is taken and ended after it is released: the callback takes it.
    Registration reg = ctx.OnDone([this] {
      std::lock_guard l(in_mu_);
      // Nobody waits for the console read in progress any more: it is cancelled, so that
      // nothing keeps reading the console after the question has gone.
      if (reading_ && waiting_ == 1 && reader_thread_ != nullptr) {
        CancelSynchronousIo(reader_thread_);
      }
      in_cv_.notify_all();
    });
    std::unique_lock lock(in_mu_);
    if (!reader_started_) {
      reader_started_ = true;
      StartDetachedThread([this] { ReadInput(); });
    }
    ++waiting_;
    in_cv_.notify_all();
    Result<std::string> out = NextLine(ctx, lock);
    --waiting_;
    lock.unlock();
    return out;
  }

 private:
  // The code page and modes as they were found.
  struct Saved {
    UINT out_cp = 0;
    DWORD out_mode = 0, in_mode = 0;
    bool has_out_mode = false, has_in_mode = false;
  };

  void RestoreConsole() {
    Saved saved;
    {
      std::lock_guard lock(in_mu_);
      saved = saved_;
    }
    if (saved.out_cp != 0 && GetConsoleOutputCP() != saved.out_cp) SetConsoleOutputCP(saved.out_cp);
    if (saved.has_out_mode) SetConsoleMode(out_, saved.out_mode);
    if (saved.has_in_mode) SetConsoleMode(in_, saved.in_mode);
  }

  Result<std::string> NextLine(const Context& ctx, std::unique_lock<std::mutex>& lock) {
    for (;;) {
      if (ctx.Done()) return {{}, ctx.Err()};
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (console_input_) line = DropControls(line);
        return {std::move(line), {}};
      }
      if (eof_) {
        if (!read_error_.empty()) return {{}, Error::New("read input: " + read_error_)};
        if (buffer_.empty()) return {{}, Error::New("end of input", ErrorKind::kNotFound)};
        std::string line;
        line.swap(buffer_);
        if (console_input_) line = DropControls(line);
        return {std::move(line), {}};
      }
      in_cv_.wait(lock);
    }
  }

  // The reader thread: console input as UTF-16 converted to UTF-8, other input as bytes.
  void ReadInput() {
    bool console = IsConsole(in_);
    HANDLE self = nullptr;
    if (console) {
      // A handle of this thread that CancelSynchronousIo may use (the pseudo-handle of
      // GetCurrentThread means "the calling thread" to whoever holds it).
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                      THREAD_TERMINATE, FALSE, 0);
    }
    {
      std::lock_guard lock(in_mu_);
      console_input_ = console;
      reader_thread_ = self;
    }
    if (console) {
      {
        std::lock_guard lock(in_mu_);
        saved_.has_in_mode = GetConsoleMode(in_, &saved_.in_mode) != 0;
        if (!terminal_) AtProcessExit([this] { RestoreConsole(); });  // input only
      }
      UseLineMode(in_);
    }
    std::wstring carry;  // a high surrogate whose low half comes with the next read
    constexpr int kMaxAborted = 20;
    int aborted = 0;
    for (;;) {
      std::string got;
      DWORD err = ERROR_SUCCESS;
      if (console) {
        {
          // Only while a ReadLine waits and has no whole line yet.
          std::unique_lock lock(in_mu_);
          in_cv_.wait(lock,
                      [&] { return waiting_ > 0 && buffer_.find('\n') == std::string::npos; });
          reading_ = true;
        }
        wchar_t buf[1024];
        DWORD n = 0;
        SetLastError(ERROR_SUCCESS);
        if (!ReadConsoleW(in_, buf, 1024, &n, nullptr)) err = GetLastError();
        // (a read that Ctrl+C or a cancellation ended may succeed with nothing and leave its
        // reason in the last error)
        const DWORD why = err != ERROR_SUCCESS ? err : GetLastError();
        bool cancelled = false;
        {
          std::lock_guard lock(in_mu_);
          reading_ = false;
          cancelled = waiting_ == 0;
        }
        // Ctrl+C ends a read with nothing, and is no end of input: the interrupt follows on
        // the console's control handler; a read cancelled for a ReadLine that ended likewise.
        // A console that keeps failing so ends the input.
        if (n == 0 && why == ERROR_OPERATION_ABORTED && (cancelled || ++aborted < kMaxAborted)) {
          if (!cancelled) Sleep(50);
          continue;
        }
        aborted = 0;
        // Ctrl+Z at the start of a line is the console's end of input.
        if (err == ERROR_SUCCESS && n > 0 && buf[0] == 0x1A && carry.empty()) n = 0;
        std::wstring wide = carry + std::wstring(buf, n);
        carry.clear();
        if (n > 0 && IsHighSurrogate(wide.back())) {
          carry = wide.back();
          wide.pop_back();
          if (wide.empty()) continue;
        }
        got = win::Narrow(wide);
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
  bool color_allowed_ = true;
  std::mutex in_mu_;
  std::condition_variable in_cv_;
  bool reader_started_ = false;
  int waiting_ = 0;                 // ReadLine calls waiting for a line
  bool reading_ = false;            // the reader thread is inside a console read
  HANDLE reader_thread_ = nullptr;  // the reader thread, for cancelling its console read
  std::string buffer_;              // read ahead of the current line
  bool eof_ = false;
  bool console_input_ = false;  // input is a console (lines lose their control characters)
  std::string read_error_;
  Saved saved_;  // under in_mu_ once the reader runs
};

}  // namespace

Console& DefaultConsole() {
  static Console* c = new WindowsConsole();
  return *c;
}

}  // namespace cv::platform
