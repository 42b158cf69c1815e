#include "platform/stdstreams.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace cv::platform {
namespace {

// A console that records each write it gets.
class RecordingSink : public Utf16Sink {
 public:
  void Write(std::u16string_view text) override { writes.emplace_back(text); }
  std::u16string All() const {
    std::u16string all;
    for (const auto& w : writes) all += w;
    return all;
  }
  std::vector<std::u16string> writes;
};

std::u16string Convert(std::string_view bytes) {
  Utf8ToUtf16 conv;
  std::u16string out;
  conv.Feed(bytes, out);
  conv.Finish(out);
  return out;
}

TEST(Utf8ToUtf16Test, WholeTextsAndInvalidBytes) {
  struct Case {
    std::string in;
    std::u16string want;
  };
  const Case cases[] = {
      {"doesn\xE2\x80\x99t Soci\xC3\xA9t\xC3\xA9", u"doesn\u2019t Soci\u00E9t\u00E9"},
      {"\xF0\x9F\x96\xA8!", u"\U0001F5A8!"},    // a surrogate pair
      {"b\xFCro", u"b\uFFFDro"},                // a Latin-1 byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // an overlong form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xE2\x82x", u"\uFFFD\uFFFDx"},          // a sequence cut short by ASCII
      {"\xE2\x82", u"\uFFFD\uFFFD"},            // cut short by the end of the text
      {"\x80\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(c.in), c.want) << c.in;
}

TEST(Utf8ToUtf16Test, TextCutAtEveryByteConvertsAsAWhole) {
  const std::string texts[] = {"a\xE2\x80\x99z\xC3\xA9\xF0\x9F\x96\xA8.", "x\xE2\x82y\xFF\xF0\x9F"};
  for (const std::string& text : texts) {
    const std::u16string whole = Convert(text);
    for (size_t i = 0; i <= text.size(); ++i) {
      for (size_t j = i; j <= text.size(); ++j) {
        Utf8ToUtf16 conv;
        std::u16string out;
        conv.Feed(text.substr(0, i), out);
        conv.Feed(text.substr(i, j - i), out);
        conv.Feed(text.substr(j), out);
        conv.Finish(out);
        EXPECT_EQ(out, whole) << "cut at " << i << " and " << j;
      }
    }
  }
}

TEST(Utf8ToUtf16Test, HoldsBackOnlyAnIncompleteSequence) {
  Utf8ToUtf16 conv;
  std::u16string out;
  conv.Feed("ab\xE2\x80", out);
  EXPECT_EQ(out, u"ab");
  EXPECT_TRUE(conv.Pending());
  conv.Feed("\x99", out);
  EXPECT_EQ(out, u"ab\u2019");
  EXPECT_FALSE(conv.Pending());
  // A byte that can start no sequence, and a start that cannot become a valid one, go at once.
  conv.Feed("\xFF", out);
  conv.Feed("\xE0\x80", out);
  EXPECT_EQ(out, u"ab\u2019\uFFFD\uFFFD\uFFFD");
  EXPECT_FALSE(conv.Pending());
}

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

TEST(Utf16StreamBufTest, AStreamWritesWholeCharactersInOrder) {
  RecordingSink sink;
  Utf16StreamBuf buf(sink);
  std::ostream os(&buf);
  os << "Soci\xC3";  // the last character's second byte comes with the next write
  ASSERT_EQ(sink.writes.size(), 1u);
  EXPECT_EQ(sink.writes[0], u"Soci");
  os << "\xA9t\xC3\xA9" << ' ' << 42 << '\n';
  os.put('\xE2').put('\x80').put('\x99');  // one byte at a time
  os.flush();
  EXPECT_EQ(sink.All(), u"Soci\u00E9t\u00E9 42\n\u2019");
  for (const auto& w : sink.writes) EXPECT_FALSE(w.empty());
  EXPECT_TRUE(os.good());
}

}  // namespace
}  // namespace cv::platform
