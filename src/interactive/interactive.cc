/*
 * Asks a list of prompts on a terminal and collects the replies into Answers, keyed by each
 * prompt's key and holding a bool or a string. BoolAnswer and TextAnswer read the map back, giving
 * false or "" for a missing key or an entry of the other kind. Run walks the prompts in order, so
 * a condition sees only earlier answers.
 */
#include "interactive/interactive.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"

namespace cv::interactive {

bool BoolAnswer(const Answers& answers, const std::string& key) {
  auto it = answers.find(key);
  if (it == answers.end()) return false;
  const bool* b = std::get_if<bool>(&it->second);
  return b != nullptr && *b;
}

std::string TextAnswer(const Answers& answers, const std::string& key) {
  auto it = answers.find(key);
  if (it == answers.end()) return {};
  const std::string* s = std::get_if<std::string>(&it->second);
  return s != nullptr ? *s : std::string();
}

// An empty reply counts as "y". After lower-casing, only "y" and "yes" are yes, so "Yes" is true
// and "1" is false.
bool IsYes(std::string_view reply) {
  std::string r = reply.empty() ? std::string("y") : text::Lower(reply);
  return r == "y" || r == "yes";
}

namespace {

// A kept answer as the prompt shows it: it may come from an edited saved selection, so control
// characters are removed and line breaks become spaces.
std::string Shown(std::string_view answer) {
  std::string s = term::StripControls(answer);
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

}  // namespace

Result<Answers> Run(term::Terminal& term, const Context& ctx,
                    const std::vector<PromptDef>& questions) {
  Answers answers;
  std::optional<std::string> last_section;
  for (size_t i = 0; i < questions.size(); ++i) {
    const PromptDef& q = questions[i];
    if (q.condition && !q.condition(answers)) continue;
    // A heading is printed only when the section differs from the previous asked prompt's.
    if (!last_section || *last_section != q.section) {
      if (i > 0) term.Println();
      term.Println(term::Colorize(term::Color::kGreen, q.section));
      last_section = q.section;
    }
    std::string label;
    if (q.kind == PromptKind::kYesNo) {
      label = fmt::format("{} (y/n, Default is {})", q.question,
                          q.yesNoDefault.empty() ? "y" : q.yesNoDefault);
    } else if (!q.defaultText.empty()) {
      label = fmt::format("{} (Enter keeps {}, - clears)", q.question, Shown(q.defaultText));
    } else {
      label = fmt::format("{} ({})", q.question, q.hint.empty() ? "press Enter to skip" : q.hint);
    }
    for (;;) {
      auto reply = term.Prompt(ctx, term::Colorize(term::Color::kDefault, label));
      // A failed read returns the answers gathered so far together with the error.
      if (reply.err) return {std::move(answers), reply.err};
      if (q.kind == PromptKind::kYesNo) {
        // An empty reply takes yesNoDefault; a yes/no prompt is never asked again, whatever is
        // typed.
        answers[q.key] = IsYes(reply.value.empty() ? q.yesNoDefault : reply.value);
        break;
      }
      std::string answer = std::move(reply.value);
      // The default replaces a blank reply before the check, so a default that fails its check is
      // reported and asked for again. "-" clears only when there is a default; otherwise it is
      // stored as typed.
      if (!q.defaultText.empty()) {
        std::string_view typed = text::TrimUnicodeSpace(answer);
        if (typed.empty()) {
          answer = q.defaultText;
        } else if (typed == "-") {
          answer.clear();
        }
      }
      // The answer is checked and stored untrimmed, and the loop repeats until the check returns
      // an empty reason.
      if (q.check) {
        if (std::string why = q.check(answer); !why.empty()) {
          term.Print(term::ErrorLine(why));
          continue;
        }
      }
      answers[q.key] = std::move(answer);
      break;
    }
  }
  return {std::move(answers), {}};
}

}  // namespace cv::interactive
