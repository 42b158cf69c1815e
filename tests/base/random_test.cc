#include "base/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <vector>

namespace cv::random {
namespace {

// Hands out the queued draws in order, each as the bytes of one fill call, and records how many
// bytes every call asked for. Running out of draws fails the test.
class ScriptedSource {
 public:
  explicit ScriptedSource(std::vector<std::vector<unsigned char>> draws)
      : draws_(draws.begin(), draws.end()) {}
  FillFn Fill() {
    return [this](void* buf, size_t n) {
      requests_.push_back(n);
      if (draws_.empty()) throw std::logic_error("source exhausted");
      const std::vector<unsigned char> d = draws_.front();
      draws_.pop_front();
      ASSERT_EQ(d.size(), n) << "draw of the wrong size";
      std::memcpy(buf, d.data(), n);
    };
  }
  const std::vector<size_t>& Requests() const { return requests_; }

 private:
  std::deque<std::vector<unsigned char>> draws_;
  std::vector<size_t> requests_;
};

TEST(IntRangeWithTest, MapsDrawsOntoTheRange) {
  struct Case {
    int64_t min, max;
    std::vector<std::vector<unsigned char>> draws;
    int64_t want;
    size_t calls;
  };
  const Case cases[] = {
      // [0, 4]: three bits; bits above them are masked off.
      {0, 4, {{0x00}}, 0, 1},
      {0, 4, {{0x04}}, 4, 1},
      {0, 4, {{0xF9}}, 1, 1},
      // 7 and 5 lie above the span and are drawn again, not folded onto it.
      {0, 4, {{0x07}, {0xFD}, {0x03}}, 3, 3},
      {10, 14, {{0x05}, {0x04}}, 14, 2},
      // [1, 0x7FFFFFFF] as used for request identifiers: four bytes, big-endian.
      {1, 0x7FFFFFFF, {{0x12, 0x34, 0x56, 0x78}}, 0x12345679, 1},
      {1, 0x7FFFFFFF, {{0x7F, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0x00}}, 1, 2},
      // A span of exactly 256 values needs a second byte.
      {0, 256, {{0x01, 0x01}, {0x01, 0x00}}, 256, 2},
      // The widest range: both ends reachable.
      {0, INT64_MAX, {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, INT64_MAX, 1},
      {0, INT64_MAX, {{0x80, 0, 0, 0, 0, 0, 0, 0}}, 0, 1},
  };
  for (const Case& c : cases) {
    ScriptedSource src(c.draws);
    EXPECT_EQ(IntRangeWith(c.min, c.max, src.Fill()), c.want)
        << "[" << c.min << ", " << c.max << "]";
    EXPECT_EQ(src.Requests().size(), c.calls) << "[" << c.min << ", " << c.max << "]";
  }
}

TEST(IntRangeWithTest, EqualBoundsDrawNothing) {
  ScriptedSource src({});
  EXPECT_EQ(IntRangeWith(7, 7, src.Fill()), 7);
  EXPECT_EQ(IntRangeWith(0, 0, src.Fill()), 0);
  EXPECT_TRUE(src.Requests().empty());
}

TEST(IntRangeWithTest, InvalidBounds) {
  struct Case {
    int64_t min, max;
    const char* want;
  };
  const Case cases[] = {
      {-1, 5, "invalid min"},
      {-1, -1, "invalid min"},  // a negative min is refused even when the bounds agree
      {INT64_MIN, -5, "invalid min"},
      {5, 4, "invalid min and max range"},
      {1, 0, "invalid min and max range"},
  };
  for (const Case& c : cases) {
    ScriptedSource src({});
    try {
      IntRangeWith(c.min, c.max, src.Fill());
      ADD_FAILURE() << "no exception for [" << c.min << ", " << c.max << "]";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.want) << "[" << c.min << ", " << c.max << "]";
    }
    EXPECT_TRUE(src.Requests().empty());
  }
}

}  // namespace
}  // namespace cv::random
