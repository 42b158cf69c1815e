// The adapter query's growing buffer, for the resolver discovery and the Windows network facts.
#include "platform/resolvers.h"

#include <fmt/format.h>

namespace cv::platform {

// The buffer grows to the size the system reports, until it fits or the attempts run out. The
// ending depends on the status code: success returns the records, and kAdapterQueryNoData returns
// empty only when no_data_is_empty is set. Overflow retries with the reported size. Any other code
// fails at once.
Result<AdapterAddresses> QueryAdapterAddresses(const Context& ctx, ResolverSystem& system,
                                               uint32_t family, uint32_t flags,
                                               const AdapterQueryLimits& limits,
                                               const std::function<void(int, size_t)>& on_attempt) {
  size_t size = limits.initial_size;
  for (int attempt = 1; attempt <= limits.attempts; ++attempt) {
    // The context is checked before each call, so an ended context stops the retries between
    // attempts.
    if (ctx.Done()) return {{}, ctx.Err()};
    if (on_attempt) on_attempt(attempt, size);
    AdapterAddresses out;
    // The buffer is rounded up to whole 8-byte words, but the span covers only size bytes: 15001
    // bytes take 1876 words.
    out.words.resize((size + 7) / 8);
    out.size = size;
    std::span<std::byte> buffer(reinterpret_cast<std::byte*>(out.words.data()), size);
    AdapterQueryStatus st = system.GetAdaptersAddresses(family, flags, buffer);
    if (st.code == kAdapterQuerySuccess) return {std::move(out), Error()};
    if (st.code == kAdapterQueryNoData && limits.no_data_is_empty) return {{}, Error()};
    if (st.code == kAdapterQueryBufferOverflow) {
      if (st.size > limits.max_size) {
        return {{},
                Error::New(fmt::format("GetAdaptersAddresses: buffer size {} too large", st.size))};
      }
      // The next attempt uses exactly the size the system asked for, in a fresh buffer.
      size = st.size;
      continue;
    }
    // When the system gave no text, the numeric code stands in, e.g. "error code 87".
    std::string message = st.message.empty() ? fmt::format("error code {}", st.code) : st.message;
    return {{}, Error::Wrap("GetAdaptersAddresses failed", Error::New(message))};
  }
  // Reached only when every attempt ended in overflow.
  return {{},
          Error::New(fmt::format("GetAdaptersAddresses: buffer overflow after {} retries",
                                 limits.attempts))};
}

}  // namespace cv::platform
