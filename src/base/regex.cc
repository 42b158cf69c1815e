/*
 * Wraps RE2 behind a pimpl: Impl compiles the pattern once, in the constructor, and keeps the
 * source and any compile error beside it. Every query first checks Ok(), so a pattern that failed
 * to compile answers false, zero groups or no match without searching. FindFirst and FindAll share
 * SearchAt, which searches the whole text from a start offset, and ToMatch, which copies the views
 * RE2 returns into owned Submatch values with byte offsets.
 */
#include "base/regex.h"

#include <re2/re2.h>

#include "base/utf8.h"

namespace cv::regex {

struct Regex::Impl {
  explicit Impl(std::string_view pattern)
      : source(pattern), re(re2::StringPiece(pattern.data(), pattern.size()), Options()) {
    if (!re.ok()) error = re.error();
  }
  static RE2::Options Options() {
    RE2::Options o;
    // Compile errors are kept in error for Error() rather than logged by RE2.
    o.set_log_errors(false);
    return o;
  }
  std::string source;
  RE2 re;
  std::string error;
};

Regex::Regex(std::string_view pattern) : impl_(std::make_unique<Impl>(pattern)) {}
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::Ok() const { return impl_->re.ok(); }
const std::string& Regex::Error() const { return impl_->error; }
const std::string& Regex::Pattern() const { return impl_->source; }
int Regex::NumGroups() const { return impl_->re.ok() ? impl_->re.NumberOfCapturingGroups() : 0; }

bool Regex::FullMatch(std::string_view text) const {
  if (!Ok()) return false;
  return impl_->re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(),
                         RE2::ANCHOR_BOTH, nullptr, 0);
}

bool Regex::PartialMatch(std::string_view text) const {
  if (!Ok()) return false;
  return impl_->re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(),
                         RE2::UNANCHORED, nullptr, 0);
}

namespace {

// Runs one unanchored search from `pos`; the submatches are views into `text`.
bool SearchAt(const RE2& re, std::string_view text, size_t pos,
              std::vector<re2::StringPiece>& groups) {
  // The whole text is passed with a start offset rather than a suffix, so anchors and word
  // boundaries still see the bytes before pos.
  return re.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), RE2::UNANCHORED,
                  groups.data(), static_cast<int>(groups.size()));
}

Match ToMatch(std::string_view text, const std::vector<re2::StringPiece>& groups) {
  Match m(groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    // A group that took no part in the match comes back with a null pointer and stays unmatched; a
    // group that matched an empty text has non-null data.
    if (groups[i].data() == nullptr) continue;
    m[i].matched = true;
    m[i].text.assign(groups[i].data(), groups[i].size());
    m[i].begin = static_cast<size_t>(groups[i].data() - text.data());
    m[i].end = m[i].begin + groups[i].size();
  }
  return m;
}

}  // namespace

Match Regex::FindFirst(std::string_view text) const {
  if (!Ok()) return {};
  // One slot for the whole match, plus one for each capturing group.
  std::vector<re2::StringPiece> groups(static_cast<size_t>(NumGroups()) + 1);
  if (!SearchAt(impl_->re, text, 0, groups)) return {};
  return ToMatch(text, groups);
}

std::vector<Match> Regex::FindAll(std::string_view text, int limit) const {
  std::vector<Match> out;
  if (!Ok()) return out;
  std::vector<re2::StringPiece> groups(static_cast<size_t>(NumGroups()) + 1);
  size_t pos = 0;
  bool have_prev = false;
  size_t prev_end = 0;
  // pos may equal text.size(), so an empty match at the very end can still be found. With a* on
  // "baa", the empty match at 0 is kept and "aa" at [1,3) is kept. The empty match at 3 is dropped
  // because it begins where "aa" ended, and pos then passes the end.
  while (pos <= text.size() && (limit < 0 || out.size() < static_cast<size_t>(limit))) {
    if (!SearchAt(impl_->re, text, pos, groups)) break;
    Match m = ToMatch(text, groups);
    bool accept = true;
    if (m[0].end == pos) {
      // An empty match at the resume point. Right after a previous match it is not reported.
      if (have_prev && m[0].begin == prev_end) accept = false;
      // Stepping over a whole code point keeps the next search from starting inside a multi-byte
      // sequence; at the end of the text, the step of one ends the loop.
      pos += pos < text.size() ? utf8::DecodeRune(text.substr(pos)).size : 1;
    } else {
      pos = m[0].end;
    }
    have_prev = true;
    prev_end = m[0].end;
    if (accept) out.push_back(std::move(m));
  }
  return out;
}

}  // namespace cv::regex
