#include "platform/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace cv {
namespace {

TEST(SecureRandomBytesTest, FillsTheBuffer) {
  // Two 64-byte draws that are both all zero, or equal, mean the source is not random.
  std::array<unsigned char, 64> a{}, b{};
  ASSERT_FALSE(platform::SecureRandomBytes(a.data(), a.size()));
  ASSERT_FALSE(platform::SecureRandomBytes(b.data(), b.size()));
  EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](unsigned char c) { return c != 0; }));
  EXPECT_NE(a, b);
  // More than one call of the source may deliver at once: the whole buffer is filled.
  std::vector<unsigned char> big(1 << 20);
  ASSERT_FALSE(platform::SecureRandomBytes(big.data(), big.size()));
  EXPECT_TRUE(std::any_of(big.end() - 64, big.end(), [](unsigned char c) { return c != 0; }));
  EXPECT_FALSE(platform::SecureRandomBytes(nullptr, 0));
}

// A source that answers each read with the next scripted outcome, writing count bytes of 'x'.
struct ScriptedReads {
  std::deque<platform::RandomRead> outcomes;
  std::vector<size_t> asked;
  platform::RandomRead operator()(void* buf, size_t n) {
    asked.push_back(n);
    if (outcomes.empty()) return {0, false, Error::New("script exhausted")};
    platform::RandomRead r = outcomes.front();
    outcomes.pop_front();
    std::memset(buf, 'x', std::min(r.count, n));
    return r;
  }
};

TEST(FillFromReadsTest, RepeatsInterruptedAndShortReads) {
  ScriptedReads src;
  src.outcomes = {{0, true, {}}, {3, false, {}}, {0, true, {}}, {5, false, {}}};
  std::array<char, 9> buf{};
  EXPECT_FALSE(platform::FillFromReads(buf.data(), 8, std::ref(src)));
  EXPECT_EQ(std::string(buf.data()), "xxxxxxxx");  // buf[8] stays 0
  EXPECT_EQ(src.asked, (std::vector<size_t>{8, 8, 5, 5}));
}

TEST(FillFromReadsTest, Failures) {
  {
    ScriptedReads src;
    src.outcomes = {{2, false, {}}, {0, false, Error::New("Operation not permitted")}};
    std::array<char, 8> buf{};
    Error err = platform::FillFromReads(buf.data(), buf.size(), std::ref(src));
    EXPECT_EQ(err.Message(), "reading the secure random source: Operation not permitted");
  }
  {
    // A source at its end would otherwise be asked again for ever.
    ScriptedReads src;
    src.outcomes = {{4, false, {}}, {0, false, {}}};
    std::array<char, 8> buf{};
    Error err = platform::FillFromReads(buf.data(), buf.size(), std::ref(src));
    EXPECT_EQ(err.Message(), "reading the secure random source: no progress");
    EXPECT_EQ(src.asked.size(), 2u);
  }
}

TEST(SecureIntRangeTest, StaysInRangeAndReachesBothEnds) {
  bool saw_low = false, saw_high = false;
  for (int i = 0; i < 200; ++i) {
    const int64_t v = platform::SecureIntRange(5, 6);
    ASSERT_TRUE(v == 5 || v == 6) << v;
    (v == 5 ? saw_low : saw_high) = true;
  }
  // Missing an end in 200 fair draws has probability 2^-199.
  EXPECT_TRUE(saw_low);
  EXPECT_TRUE(saw_high);

  for (int i = 0; i < 1000; ++i) {
    const int64_t v = platform::SecureIntRange(1, 0x7FFFFFFF);
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 0x7FFFFFFF);
  }
  EXPECT_EQ(platform::SecureIntRange(3, 3), 3);
  EXPECT_THROW(platform::SecureIntRange(-1, 3), std::invalid_argument);
}

}  // namespace
}  // namespace cv
