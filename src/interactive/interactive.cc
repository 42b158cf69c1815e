#include "interactive/interactive.h"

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

bool IsYes(std::string_view reply) {
  std::string r = reply.empty() ? std::string("y") : text::Lower(reply);
  return r == "y" || r == "yes";
}

Result<Answers> Run(term::Terminal& term, const Context& ctx,
                    const std::vector<PromptDef>& questions) {
  Answers answers;
  std::optional<std::string> last_section;
  for (size_t i = 0; i < questions.size(); ++i) {
    const PromptDef& q = questions[i];
    if (q.condition && !q.condition(answers)) continue;
    if (!last_section || *last_section != q.section) {
      if (i > 0) term.Println();
      term.Println(term::Colorize(term::Color::kGreen, q.section));
      last_section = q.section;
    }
    std::string label;
    if (q.kind == PromptKind::kYesNo) {
      label = fmt::format("{} (y/n, Default is {})", q.question, q.yesNoDefault);
    } else {
      label = fmt::format("{} ({})", q.question, q.hint.empty() ? "press Enter to skip" : q.hint);
    }
    auto reply = term.Prompt(ctx, term::Colorize(term::Color::kDefault, label));
    if (reply.err) return {std::move(answers), reply.err};
    if (q.kind == PromptKind::kYesNo) {
      answers[q.key] = IsYes(reply.value);
    } else {
      answers[q.key] = reply.value;
    }
  }
  return {std::move(answers), {}};
}

}  // namespace cv::interactive
