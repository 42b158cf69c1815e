#include "platform/stdstreams.h"

#include <gtest/gtest.h>

#include <string>

namespace cv::platform {
namespace {

TEST(Utf16ToUtf8Test, PairsJoinAndLoneSurrogatesBecomeReplacements) {
  struct Case {
    std::u16string in;
    std::string want;
  };
  const Case cases[] = {
      {u"b\u00FCro.test:9263", "b\xC3\xBCro.test:9263"},
      {u"\u6771\u4EAC", "\xE6\x9D\xB1\xE4\xBA\xAC"},
      {u"\U0001F5A8", "\xF0\x9F\x96\xA8"},
      {std::u16string{u'a', char16_t(0xD800), u'b'},
       "a\xEF\xBF\xBD"
       "b"},
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::u16string{u'x', char16_t(0xD83D)}, "x\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace cv::platform
