// Regular expressions with RE2 syntax and semantics: leftmost-first matching, inline flags,
// POSIX classes, linear time in the length of the input.
//
// A Regex is compiled once, when it is constructed, and is then immutable and safe to use from
// several threads at once. Patterns that the program uses are best held in a function-local
// static, so that they are compiled on first use rather than at program start:
//
//   const regex::Regex& MacPattern() {
//     static const regex::Regex re("^([0-9A-Fa-f]{1,2}[:-]){5}[0-9A-Fa-f]{1,2}$");
//     return re;
//   }
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cv::regex {

// One capture of a match. `matched` is false for a group that took no part in the match, which
// is different from a group that matched an empty text.
struct Submatch {
  std::string text;
  bool matched = false;
  size_t begin = 0;  // byte offsets into the searched text; meaningful only when matched
  size_t end = 0;
};

// A whole match: element 0 is the match itself, element i the i-th capturing group.
using Match = std::vector<Submatch>;

class Regex {
 public:
  // Compiles the pattern. A pattern that does not compile gives a Regex that never matches and
  // whose Error() tells why.
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  bool Ok() const;
  // Why the pattern did not compile; empty when it did.
  const std::string& Error() const;
  const std::string& Pattern() const;
  // Number of capturing groups.
  int NumGroups() const;

  // True when the pattern matches the whole text.
  [[nodiscard]] bool FullMatch(std::string_view text) const;
  // True when the pattern matches somewhere in the text.
  [[nodiscard]] bool PartialMatch(std::string_view text) const;
  // The leftmost match, or an empty Match when there is none.
  [[nodiscard]] Match FindFirst(std::string_view text) const;
  // All successive non-overlapping matches from left to right, at most `limit` of them when
  // limit >= 0. An empty match directly after the previous match is not reported, and after an
  // empty match the search resumes one code point further on.
  [[nodiscard]] std::vector<Match> FindAll(std::string_view text, int limit = -1) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cv::regex
