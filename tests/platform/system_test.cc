/*
 * Table tests for two pure parsers. One maps a uname machine string to an architecture name. The
 * other reads the major, minor and build numbers from the start of a kernel release string,
 * including the strings it must refuse.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

namespace cv::platform {
namespace {

TEST(UnameMachineTest, MapsToArchitectureNames) {
  struct Case {
    std::string_view machine;
    std::string_view arch;
  };
  // Matching is exact and case-sensitive: only the listed spellings map, and anything else, even
  // the empty string, comes back as given.
  for (Case c : {Case{"x86_64", "amd64"}, Case{"aarch64", "arm64"}, Case{"i386", "386"},
                 Case{"i486", "386"}, Case{"i586", "386"}, Case{"i686", "386"},
                 // Not in the list: passed through unchanged.
                 Case{"i786", "i786"}, Case{"i86", "i86"}, Case{"armv7l", "armv7l"},
                 Case{"riscv64", "riscv64"}, Case{"X86_64", "X86_64"}, Case{"", ""}}) {
    EXPECT_EQ(ArchFromUnameMachine(c.machine), c.arch) << c.machine;
  }
}

TEST(KernelReleaseTest, ReadsLeadingNumbers) {
  struct Case {
    std::string_view release;
    KernelVersion want;
  };
  // Parsing stops at the first character that does not continue a number, and parts not reached
  // stay 0. For "6..1" it ends at the empty second part, so minor and build are 0. 4294967295, the
  // largest 32-bit value, still fits.
  for (Case c :
       {Case{"6.1.0-18-amd64", {6, 1, 0}}, Case{"5.15.153.1-microsoft-standard-WSL2", {5, 15, 153}},
        Case{"6.8.0-rc1", {6, 8, 0}}, Case{"4.19.0+", {4, 19, 0}}, Case{"6.12", {6, 12, 0}},
        Case{"7", {7, 0, 0}}, Case{"6.", {6, 0, 0}}, Case{"6..1", {6, 0, 0}},
        Case{"6.x.1", {6, 0, 0}}, Case{"6.1.-2", {6, 1, 0}},
        Case{"4294967295.0.1", {4294967295u, 0, 1}}}) {
    Result<KernelVersion> r = ParseKernelRelease(c.release);
    ASSERT_FALSE(r.err) << c.release << ": " << r.err.Message();
    EXPECT_EQ(r.value.major, c.want.major) << c.release;
    EXPECT_EQ(r.value.minor, c.want.minor) << c.release;
    EXPECT_EQ(r.value.build, c.want.build) << c.release;
  }
}

TEST(KernelReleaseTest, RefusesJunk) {
  // Refused: no leading digit (empty, a letter, a sign, a space or a dot), or a part too large for
  // 32 bits, such as 4294967296 as major or 99999999999 as minor.
  for (std::string_view junk :
       {"", "linux", "-6.1.0", "+6.1", " 6.1.0", ".1.2", "4294967296.0.0", "6.99999999999.0"}) {
    EXPECT_TRUE(ParseKernelRelease(junk).err) << junk;
  }
}

}  // namespace
}  // namespace cv::platform
