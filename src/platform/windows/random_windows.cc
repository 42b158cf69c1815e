// The secure random source on Windows: the system-preferred generator of BCryptGenRandom.
// (windows.h first: bcrypt.h needs its types)
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

#include <fmt/format.h>

#include "platform/random.h"

namespace cv::platform {

Error SecureRandomBytes(void* buf, size_t n) {
  return FillFromReads(buf, n, [](void* p, size_t len) {
    RandomRead r;
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(len, 1u << 30));
    NTSTATUS status =
        BCryptGenRandom(nullptr, static_cast<PUCHAR>(p), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      r.err =
          Error::New(fmt::format("BCryptGenRandom: status {:#x}", static_cast<uint32_t>(status)));
    } else {
      r.count = chunk;
    }
    return r;
  });
}

}  // namespace cv::platform
