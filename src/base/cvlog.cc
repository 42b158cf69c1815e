/*
 * Holds the one process-wide logger state (an output stream, an error stream, an optional tap and
 * the level) and the functions that change it or write through it. Output builds the whole line
 * first, with the label, the message and the src annotation made by Fields, and only then takes
 * the exclusive lock to hand the line to one stream and then to the tap. The setters take the same
 * lock, so a stream or tap replaced by SetOutput or SetTap is not written again once the setter
 * returns. The level is atomic, so Enabled reads it without the lock.
 */
#include "base/cvlog.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <shared_mutex>

#include "base/json.h"

namespace cv::cvlog {

namespace {

// A standard stream, written through the stream buffer that std::cout or std::cerr has when the
// line is written (on a console, the platform's writer puts its own there at start-up).
class StandardStream final : public Stream {
 public:
  explicit StandardStream(std::ostream& os) : os_(os) {}
  // Writes straight to the stream buffer found at this moment, bypassing the ostream's state flags
  // and formatting. A null buffer drops the line, and pubsync flushes every line.
  void Write(std::string_view line) override {
    std::streambuf* buf = os_.rdbuf();
    if (buf == nullptr) return;
    buf->sputn(line.data(), static_cast<std::streamsize>(line.size()));
    buf->pubsync();
  }

 private:
  std::ostream& os_;
};

struct Logger {
  Stream* out = &StandardOutput();
  Stream* err_out = &StandardOutput();
  Stream* tap = nullptr;
  // Stored as the enum's number and compared numerically by Enabled: at kSupport (3), Dev lines
  // (4) are dropped while Error (2) and Support (3) pass.
  std::atomic<uint8_t> level{static_cast<uint8_t>(Level::kSupport)};
  std::shared_mutex lock;
};

// Never destroyed: detached tasks may log while the process exits.
Logger& TheLogger() {
  // Heap-allocated and never deleted, so no static destructor can run before a late log call.
  static Logger* l = new Logger();
  return *l;
}

std::string_view BaseName(std::string_view path) {
  // Both separators are accepted, so "src\\base\\dump.cc" and "src/base/dump.cc" both give
  // "dump.cc".
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string_view LevelLabel(Level level) {
  switch (level) {
    case Level::kNone:
      return "NONE:";
    case Level::kError:
      return "ERROR:";
    case Level::kSupport:
      return "SUPPORT:";
    case Level::kDev:
      return "DEV:";
  }
  // Reached only for numbers outside the enum, such as a Level cast from 0 or 5.
  return "UNKNOWN:";
}

Stream& StandardOutput() {
  static StandardStream* s = new StandardStream(std::cout);
  return *s;
}

Stream& StandardError() {
  static StandardStream* s = new StandardStream(std::cerr);
  return *s;
}

void SetLevel(Level level) {
  Logger& l = TheLogger();
  std::unique_lock lk(l.lock);
  l.level = static_cast<uint8_t>(level);
}

Level GetLevel() { return static_cast<Level>(TheLogger().level.load()); }

void SetTap(Stream* tap) {
  Logger& l = TheLogger();
  std::unique_lock lk(l.lock);
  l.tap = tap;
}

void SetOutput(Stream& stream) {
  Logger& l = TheLogger();
  std::unique_lock lk(l.lock);
  l.out = &stream;
  l.err_out = &stream;
}

bool Enabled(Level level) {
  // kNone is 1, the lowest number, so Enabled(kNone) is true at every level.
  return static_cast<uint8_t>(level) <= TheLogger().level.load(std::memory_order_relaxed);
}

void Output(Level level, std::string_view message, const SourceLocation& where) {
  // Checked again here because Output is public and can be called without going through Log.
  if (!Enabled(level)) return;
  std::string_view file = where.file ? BaseName(where.file) : std::string_view();
  std::string pos = file.empty() ? std::string("???:0") : fmt::format("{}:{}", file, where.line);
  std::string line;
  line.reserve(message.size() + pos.size() + 24);
  line.append(LevelLabel(level)).append(" ").append(message).append(" ");
  line.append(Fields().Set("src", pos).String()).append("\n");
  Logger& l = TheLogger();
  std::unique_lock lk(l.lock);
  (level == Level::kError ? l.err_out : l.out)->Write(line);
  if (l.tap) l.tap->Write(line);
}

Fields& Fields::Set(std::string key, std::string value) {
  // Setting a key that is already present replaces its value.
  values_[std::move(key)] = std::move(value);
  return *this;
}

std::string Fields::String() const {
  std::string s = "{";
  bool first = true;
  // std::map iterates keys in ascending order, so Set("src", "a.cc:3") gives {"src":"a.cc:3"},
  // with both sides quoted by json::QuoteString.
  for (const auto& [k, v] : values_) {
    if (!first) s += ',';
    first = false;
    s += json::QuoteString(k);
    s += ':';
    s += json::QuoteString(v);
  }
  s += '}';
  return s;
}

}  // namespace cv::cvlog
