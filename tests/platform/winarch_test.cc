/*
 * Tests the Windows architecture mapping. Machine codes and processor-architecture values are
 * mapped to names. The test also covers the choice between the per-process machine query and the
 * system-information fallback, both passed in as callables so no system call is made. Finally, it
 * checks the message and cause of the query's wrapped error.
 */
#include "platform/winarch.h"

#include <gtest/gtest.h>

namespace cv::platform::winarch {
namespace {

TEST(WinArchTest, MachineCodes) {
  struct Case {
    uint16_t code;
    std::string_view arch;
  };
  // Codes without a name of their own, 0 included, come back as "amd64".
  for (Case c : {Case{0x014C, "386"}, Case{0xAA64, "arm64"}, Case{0x8664, "amd64"},
                 Case{0x0000, "amd64"}, Case{0x01C4, "amd64"}, Case{0x0200, "amd64"}}) {
    EXPECT_EQ(ArchFromImageFileMachine(c.code), c.arch) << std::hex << c.code;
  }
}

TEST(WinArchTest, ProcessorArchitectures) {
  struct Case {
    uint16_t value;
    std::string_view arch;
  };
  // As with machine codes, any value not listed yields "amd64".
  for (Case c : {Case{0, "386"}, Case{12, "arm64"}, Case{9, "amd64"}, Case{5, "amd64"},
                 Case{6, "amd64"}, Case{0xFFFF, "amd64"}}) {
    EXPECT_EQ(ArchFromProcessorArchitecture(c.value), c.arch) << c.value;
  }
}

// The native machine wins over the program's own: WOW64 and emulated programs report the
// machine they run on.
TEST(WinArchTest, NativeMachineOfTheProcessQuery) {
  struct Case {
    const char* what;
    ProcessMachines machines;
    std::string_view arch;
  };
  for (Case c : {
           Case{"x64 program on x64", {0, kImageFileMachineAmd64}, "amd64"},
           Case{"32-bit program on x64", {kImageFileMachineI386, kImageFileMachineAmd64}, "amd64"},
           Case{"x64 program emulated on ARM64", {0, kImageFileMachineArm64}, "arm64"},
           Case{
               "32-bit program on ARM64", {kImageFileMachineI386, kImageFileMachineArm64}, "arm64"},
           Case{"32-bit system", {0, kImageFileMachineI386}, "386"},
       }) {
    int fallbacks = 0;
    // The second field of the pair, the native machine, decides the name. The fallback counter
    // must stay 0 whenever the query succeeds.
    std::string arch = MachineArchitecture(
        [&] {
          return Result<ProcessMachines>{c.machines, Error()};
        },
        [&]() -> uint16_t {
          ++fallbacks;
          return kProcessorArchitectureIntel;
        });
    EXPECT_EQ(arch, c.arch) << c.what;
    EXPECT_EQ(fallbacks, 0) << c.what;
  }
}

TEST(WinArchTest, FallsBackToSystemInformation) {
  auto failing = [] {
    // An error from the query means its machines are not used, even though the pair holds a value;
    // the fallback's answer decides.
    return Result<ProcessMachines>{{0, kImageFileMachineI386},
                                   Wow64QueryError(Error::New("The parameter is incorrect."))};
  };
  EXPECT_EQ(MachineArchitecture(failing, [] { return kProcessorArchitectureArm64; }), "arm64");
  EXPECT_EQ(MachineArchitecture(failing, [] { return kProcessorArchitectureAmd64; }), "amd64");
  // A system without the call at all.
  EXPECT_EQ(MachineArchitecture(nullptr, [] { return kProcessorArchitectureIntel; }), "386");
}

TEST(WinArchTest, QueryErrorWrapsTheSystemError) {
  Error inner = Error::New("Access is denied.");
  Error e = Wow64QueryError(inner);
  EXPECT_EQ(e.Message(),
            "get process and native machine architecture information: Access is denied.");
  ASSERT_EQ(e.Causes().size(), 1u);
  EXPECT_EQ(e.Causes()[0].Message(), inner.Message());
}

}  // namespace
}  // namespace cv::platform::winarch
