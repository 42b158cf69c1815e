/*
 * Checks ColorAllowed, which decides from the NO_COLOR and TERM values whether colour may be used.
 */
#include <gtest/gtest.h>

#include "platform/console.h"

namespace cv::platform {
namespace {

TEST(ColorAllowedTest, NoColorAndADumbTerminalTurnColourOff) {
  struct Case {
    std::optional<std::string> no_color, term;
    bool want;
  };
  // Any non-empty NO_COLOR turns colour off, even "0". An empty one does not. Only a TERM of
  // exactly "dumb" disables colour, while an empty or unset TERM allows it.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true},
      {std::nullopt, "xterm-256color", true},
      {"", "xterm", true},
      {"1", "xterm", false},
      {"0", std::nullopt, false},
      {std::nullopt, "dumb", false},
      {std::nullopt, "", true},
      {std::nullopt, "dumb-ish", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColorAllowed(c.no_color, c.term), c.want)
        << "NO_COLOR=" << c.no_color.value_or("(unset)") << " TERM=" << c.term.value_or("(unset)");
  }
}

}  // namespace
}  // namespace cv::platform
