// cvlog: the process-wide levelled logger.
//
// A line reads: the level label, a space, the message, a space, the JSON annotation
// {"src":"file.cc:123"} with the calling statement's base file name and line, and a line break.
// ERROR lines go to the error stream, all others to the output stream; both start as standard
// output, at level SUPPORT. Messages above the current level are dropped before any formatting.
// Each line is written in one write under the logger's lock, so lines never interleave.
//
//   cvlog::Dev("probing {} with {} endpoints", region, n);
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/core.h>

namespace cv::cvlog {

// The file and line of a call site. (std::source_location needs a compiler builtin that not every
// supported compiler has; __builtin_FILE and __builtin_LINE are available in all of them.)
struct SourceLocation {
  const char* file = nullptr;
  unsigned line = 0;
  static constexpr SourceLocation current(const char* f = __builtin_FILE(),
                                          unsigned l = __builtin_LINE()) {
    return SourceLocation{f, l};
  }
};

enum class Level : uint8_t { kNone = 1, kError = 2, kSupport = 3, kDev = 4 };

// "NONE:", "ERROR:", "SUPPORT:", "DEV:".
std::string_view LevelLabel(Level level);

// Where log lines are written. Write receives one whole line.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual void Write(std::string_view line) = 0;
};
Stream& StandardOutput();
Stream& StandardError();

void SetLevel(Level level);
Level GetLevel();
// Sets both the output and the error stream. The stream must outlive its use by the logger.
void SetOutput(Stream& stream);
// Also hands every line written from now on to `tap` (nullptr: no longer), under the logger's
// lock like the streams; once SetTap returns, the previous tap receives nothing more.
void SetTap(Stream* tap);
bool Enabled(Level level);

// Writes one line with an already formatted message (the single entry of every log call).
void Output(Level level, std::string_view message, const SourceLocation& where);

// A format string together with the position of the statement that logs it.
template <typename... Args>
struct FormatAt {
  template <typename S>
  consteval FormatAt(const S& s, SourceLocation w = SourceLocation::current())
      : format(s), where(w) {}
  fmt::format_string<Args...> format;
  SourceLocation where;
};

template <typename... Args>
void Log(Level level, FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
  if (!Enabled(level)) return;
  Output(level, fmt::format(f.format, std::forward<Args>(args)...), f.where);
}
template <typename... Args>
void Error(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
  Log<Args...>(Level::kError, f, std::forward<Args>(args)...);
}
template <typename... Args>
void Support(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
  Log<Args...>(Level::kSupport, f, std::forward<Args>(args)...);
}
template <typename... Args>
void Dev(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
  Log<Args...>(Level::kDev, f, std::forward<Args>(args)...);
}

// Structured annotation of a line. String() is the compact JSON of the map, keys ascending.
class Fields {
 public:
  Fields& Set(std::string key, std::string value);
  std::string String() const;

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace cv::cvlog
