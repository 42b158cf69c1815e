#include "base/random.h"

#include <bit>
#include <stdexcept>

namespace cv::random {

int64_t IntRangeWith(int64_t min, int64_t max, const FillFn& fill) {
  if (min < 0) throw std::invalid_argument("invalid min");
  if (max < min) throw std::invalid_argument("invalid min and max range");
  if (min == max) return min;

  // With 0 <= min < max, the span max - min is at most INT64_MAX and fits in 63 bits.
  const uint64_t span = static_cast<uint64_t>(max) - static_cast<uint64_t>(min);
  const int bits = std::bit_width(span);
  const size_t bytes = static_cast<size_t>(bits + 7) / 8;
  const uint64_t mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;

  // Draw just enough bits to cover the span and retry when the draw lands above it; since the
  // span needs all of these bits, each draw is accepted with probability above one half.
  unsigned char buf[8];
  for (;;) {
    fill(buf, bytes);
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v = (v << 8) | buf[i];
    v &= mask;
    if (v <= span) return min + static_cast<int64_t>(v);
  }
}

}  // namespace cv::random
