// The prompt runner: asks a list of yes/no and free-text questions under their section headings
// and returns the answers by key.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "term/term.h"

namespace cv::interactive {

enum class PromptKind { kYesNo, kText };

// A yes/no answer is a boolean; a text answer is the line as typed.
using Answer = std::variant<bool, std::string>;
// Questions that were not asked have no entry.
using Answers = std::map<std::string, Answer>;

struct PromptDef {
  std::string key;
  PromptKind kind = PromptKind::kYesNo;
  std::string section;  // printed above the question when it differs from the last one printed
  std::string question;
  // Text questions: the answer that a blank line keeps, shown in brackets in place of the hint;
  // "-" then clears it. Empty: none, and the line is taken as typed.
  std::string defaultText;
  std::string yesNoDefault;  // "y" or "n": what an empty line answers (empty counts as "y")
  std::string hint;          // text questions: shown in brackets; empty means "press Enter to skip"
  std::function<bool(const Answers&)> condition;  // asked only when this holds (when set)
  // Text questions: why the answer cannot be right, or "" when it can (when set). A refused
  // answer is reported on an error line and the question is asked again.
  std::function<std::string(std::string_view answer)> check;
};

// The boolean answer under the key, or false when there is none.
bool BoolAnswer(const Answers& answers, const std::string& key);
// The text answer under the key, or "" when there is none.
std::string TextAnswer(const Answers& answers, const std::string& key);

// A yes/no reply: the empty line is the default "y"; "y" or "yes" in any case is yes.
bool IsYes(std::string_view reply);

// Asks the questions that apply, in order, each until its answer passes its check. Fails with the
// console's error (the context ended because of Ctrl+C, or the input ended) when a question cannot
// be answered.
Result<Answers> Run(term::Terminal& term, const Context& ctx,
                    const std::vector<PromptDef>& questions);

}  // namespace cv::interactive
