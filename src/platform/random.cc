/*
 * Turns the secure random source into filled buffers and bounded integers: the fill loop gathers
 * partial reads, and the range draw throws because its byte callback returns nothing.
 */
#include "platform/random.h"

#include <stdexcept>

#include "base/random.h"

namespace cv::platform {

Error FillFromReads(void* buf, size_t n, const std::function<RandomRead(void*, size_t)>& read) {
  auto* p = static_cast<unsigned char*>(buf);
  size_t done = 0;
  while (done < n) {
    RandomRead r = read(p + done, n - done);
    if (r.interrupted) continue;
    if (r.err) return Error::Wrap("reading the secure random source", r.err);
    // A zero count would loop for ever, and an overlong one would run past the buffer.
    if (r.count == 0 || r.count > n - done) {
      return Error::New("reading the secure random source: no progress");
    }
    done += r.count;
  }
  return Error();
}

int64_t SecureIntRange(int64_t min, int64_t max) {
  return random::IntRangeWith(min, max, [](void* buf, size_t n) {
    if (Error err = SecureRandomBytes(buf, n)) throw std::runtime_error(err.Message());
  });
}

}  // namespace cv::platform
