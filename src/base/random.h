// Uniform random integers from a source of random bytes, without an operating-system call of its
// own: the source is passed in (platform/random.h connects it to the system's secure source).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace cv::random {

// Fills the buffer with n random bytes.
using FillFn = std::function<void(void* buf, size_t n)>;

// A uniform integer in [min, max], both included, from the bytes that fill provides. Draws are
// rejected and repeated rather than reduced modulo the range, so that no value is favoured.
// Returns min without drawing when min == max. A negative min throws
// std::invalid_argument("invalid min"), max < min std::invalid_argument("invalid min and max
// range"): callers pass valid bounds, so either is a programming error.
int64_t IntRangeWith(int64_t min, int64_t max, const FillFn& fill);

}  // namespace cv::random
