// The operating system's cryptographically secure random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/error.h"

namespace cv::platform {

// Fills buf with n bytes from the system's secure random source (getrandom on Linux, the
// system-preferred RNG on Windows).
Error SecureRandomBytes(void* buf, size_t n);

// One read from a random source: how many bytes it wrote, whether it was interrupted before
// writing anything (and may simply be repeated), or why it failed.
struct RandomRead {
  size_t count = 0;
  bool interrupted = false;
  Error err;
};

// Fills buf by repeated reads, repeating interrupted ones and continuing after short ones.
// A read that fails, or that makes no progress, ends the fill with an error. Used by the
// backends whose source may return fewer bytes than asked.
Error FillFromReads(void* buf, size_t n, const std::function<RandomRead(void*, size_t)>& read);

// A uniform integer in [min, max], both included, from the secure random source (see
// IntRangeWith in base/random.h for the rules on bounds). Throws std::runtime_error with the
// source's message if the source fails.
int64_t SecureIntRange(int64_t min, int64_t max);

}  // namespace cv::platform
