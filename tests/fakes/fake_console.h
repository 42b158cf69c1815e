// A console for tests: collects what is written, answers ReadLine from a queue of lines, and
// reports the end of input (or waits for the context's end) when the queue is empty.
#pragma once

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
    return columns_;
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
  // BlockWhenEmpty was set, waits until its context ends.
  Result<std::string> ReadLine(const Context& ctx) override {
    {
      std::lock_guard lock(mu_);
      ++reads_;
      if (ctx.Done()) return {{}, ctx.Err()};
      if (!lines_.empty()) {
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return {std::move(line), {}};
      }
      if (!block_) return {{}, Error::New("end of input", ErrorKind::kNotFound)};
    }
    ctx.Wait();
    return {{}, ctx.Err()};
  }

  void AddLines(const std::vector<std::string>& lines) {
    std::lock_guard lock(mu_);
    lines_.insert(lines_.end(), lines.begin(), lines.end());
  }
  void BlockWhenEmpty() {
    std::lock_guard lock(mu_);
    block_ = true;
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
  bool terminal_;
  bool color_;
  std::string out_;
  std::deque<std::string> lines_;
  bool block_ = false;
  int reads_ = 0;
  int columns_ = 0;
};

}  // namespace cv::fakes
