// A console for tests: collects what is written, answers ReadLine from a queue of lines (given as
// lines, or as input bytes split the way the real console splits them), and reports the end of
// input (or, while input is still open, waits for more of it or for the context's end) when the
// queue is empty.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace cv::fakes {

class FakeConsole : public platform::Console {
 public:
  explicit FakeConsole(bool terminal = true) : terminal_(terminal), color_(terminal) {}

  void Write(std::string_view text) override {
    std::lock_guard lock(mu_);
    out_ += text;
  }
  bool IsTerminal() override { return terminal_; }
  int Columns() override {
    std::lock_guard lock(mu_);
    return terminal_ ? columns_ : 0;
  }
  void SetColumns(int columns) {
    std::lock_guard lock(mu_);
    columns_ = columns;
  }
  bool ColorEnabled() override {
    std::lock_guard lock(mu_);
    return color_;
  }
  void SetColorEnabled(bool on) override {
    std::lock_guard lock(mu_);
    color_ = on;
  }

  // Each ReadLine takes the next line; with none left it fails with "end of input", or, when
  // BlockWhenEmpty was set (the input is still open), waits for a line or the end of input (Feed,
  // AddLines, EndInput) or for its context's end.
  Result<std::string> ReadLine(const Context& ctx) override {
    Registration reg = ctx.OnDone([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    ++reads_;
    cv_.wait(lock, [&] { return ctx.Done() || !lines_.empty() || !block_; });
    if (ctx.Done()) return {{}, ctx.Err()};
    if (lines_.empty()) return {{}, Error::New("end of input", ErrorKind::kNotFound)};
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return {std::move(line), {}};
  }

  void AddLines(const std::vector<std::string>& lines) {
    std::lock_guard lock(mu_);
    lines_.insert(lines_.end(), lines.begin(), lines.end());
    cv_.notify_all();
  }
  // Input as bytes: complete lines lose their "\n" or "\r\n"; a partial last line waits for
  // more bytes or for EndInput.
  void Feed(std::string_view bytes) {
    std::lock_guard lock(mu_);
    partial_.append(bytes);
    for (size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
      std::string line = partial_.substr(0, nl);
      partial_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(std::move(line));
    }
    cv_.notify_all();
  }
  void BlockWhenEmpty() {
    std::lock_guard lock(mu_);
    block_ = true;
  }
  // The input ends: a partial line fed last becomes the last line, and reads past the queue
  // fail with "end of input" instead of waiting.
  void EndInput() {
    std::lock_guard lock(mu_);
    if (!partial_.empty()) lines_.push_back(std::move(partial_));
    partial_.clear();
    block_ = false;
    cv_.notify_all();
  }
  // Everything written so far.
  std::string Output() {
    std::lock_guard lock(mu_);
    return out_;
  }
  void ClearOutput() {
    std::lock_guard lock(mu_);
    out_.clear();
  }
  int Reads() {
    std::lock_guard lock(mu_);
    return reads_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool terminal_;
  bool color_;
  std::string out_;
  std::deque<std::string> lines_;
  std::string partial_;
  bool block_ = false;
  int reads_ = 0;
  int columns_ = 0;
};

}  // namespace cv::fakes
