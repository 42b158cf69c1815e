/*
 * Renders status tags in colour, looks up a group's not-checked entry, and writes the network
 * error as a presence marker in JSON or text.
 */
#include "checkrun/records.h"

#include "term/term.h"

namespace cv::checkrun {

std::pair<std::string, std::string> formatStatus(std::string_view status) {
  // Only ASCII letters are upper-cased, which makes the matches below case-insensitive.
  std::string upper(status);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  using term::Color;
  auto tag = [](Color c, std::string_view text) {
    // The second text is the colour applied to an empty string, which is used ahead of the tag in
    // a status cell.
    return std::pair{term::Colorize(c, text), term::Colorize(c, "")};
  };
  if (upper.empty()) return {"", ""};
  if (upper == "OK") return tag(Color::kLightGreen, "[OK]");
  if (upper == "FAIL") return tag(Color::kRed, "[FAIL]");
  if (upper == "INFO") return tag(Color::kCyan, "[INFO]");
  if (upper == "WARN") return tag(Color::kYellow, "[WARN]");
  if (upper == "SKIPPED") return tag(Color::kDarkGrey, "[SKIPPED]");
  if (upper == "NOT DETECTED") return tag(Color::kLightGreen, "[NOT DETECTED]");
  if (upper == "TIMEOUT") return tag(Color::kYellow, "[TIMEOUT]");
  if (upper == "ABORTED") return tag(Color::kDarkGrey, "[ABORTED]");
  if (upper == "OK SHORTER THAN 15 CHARACTERS") {
    return tag(Color::kLightGreen, "[OK Shorter than 15 characters]");
  }
  // Any other status, for example "SUCCESS" or "UNKNOWN", shows as a dark-grey [INFO].
  return tag(Color::kDarkGrey, "[INFO]");
}

const GroupNotChecked* FindNotChecked(const std::vector<GroupNotChecked>& list,
                                      std::string_view group) {
  for (const GroupNotChecked& g : list) {
    // Returns the first match. The pointer stays valid only while the list is not changed.
    if (g.Group == group) return &g;
  }
  return nullptr;
}

void ErrorPresence::WriteJson(json::Writer& w) const {
  // Only the presence of the error is written, as {}; its message stays out of the JSON.
  if (err) {
    w.BeginObject();
    w.EndObject();
  } else {
    w.Null();
  }
}

std::string ErrorPresence::DumpText() const {
  // The text dump does show the message, quoted, and shows "nil" when there is none.
  if (!err) return "nil";
  return json::QuoteString(err.Message());
}

}  // namespace cv::checkrun
