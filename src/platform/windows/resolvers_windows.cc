// The resolver source of Windows: the adapter-address query itself.
// (winsock2.h before the other network headers of Windows)
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include "platform/env.h"
#include "platform/resolvers.h"
#include "platform/windows/winutil.h"

namespace cv::platform {
namespace {

// Windows implementation of ResolverSystem. Each call goes straight to the system, and only the
// shape of the result changes.
class WindowsResolverSystem final : public ResolverSystem {
 public:
  AdapterQueryStatus GetAdaptersAddresses(uint32_t family, uint32_t flags,
                                          std::span<std::byte> buffer) override {
    // On entry the size is the buffer's capacity. On ERROR_BUFFER_OVERFLOW the system overwrites
    // it with the size it needs.
    ULONG size = static_cast<ULONG>(buffer.size());
    ULONG rc = ::GetAdaptersAddresses(
        family, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    AdapterQueryStatus st;
    st.code = rc;
    // Only the overflow case reports a size, so the caller can grow the buffer to st.size and
    // query again. Other failures carry the system's message text, and success leaves both unset.
    if (rc == ERROR_BUFFER_OVERFLOW) {
      st.size = size;
    } else if (rc != ERROR_SUCCESS) {
      st.message = win::SystemMessage(rc);
    }
    return st;
  }

  std::optional<std::string> LookupEnv(std::string_view name) override { return GetEnv(name); }
};

}  // namespace

ResolverSystem& DefaultResolverSystem() {
  // Created once on first use, under C++ thread-safe static initialization, and never deleted, so
  // the returned reference stays valid until the process ends.
  static ResolverSystem* system = new WindowsResolverSystem();
  return *system;
}

}  // namespace cv::platform
