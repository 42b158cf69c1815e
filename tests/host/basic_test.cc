/*
 * Tests the basic host checks (hostname, disk space, OS info and the HTTP printing Group Policy)
 * against a FakeSystem, whose call counters and key records show which queries each check makes.
 * Each check is run alone, then performChecks is run end to end and rendered in both its text and
 * JSON forms. A PlatformInfoCache built over the fake supplies the OS details, so cases that
 * change OS answers build a fresh fake and cache per case.
 */
#include "host/basic.h"

#include <gtest/gtest.h>

#include "base/cvlog.h"
#include "cv/build_info.h"
#include "fakes/fake_system.h"

namespace cv::host {
namespace {

const std::string kDocs = build::kDocumentationHost;
// The expected hostname warning, with real line breaks; the JSON form below holds the same text
// with each break escaped as backslash-n.
const std::string kHostnameWarning =
    "The hostname doesn\u2019t meet Corvane printing requirements and may cause print failures. "
    "\n Shorten the hostname to ensure printing works. (Note: Machine names must conform to "
    "Windows NetBIOS naming conventions and be 15 characters and less) \n See: " +
    kDocs + "/help/manuals/vellis-tarrow/plan-and-get-started/system-requirements/";
// The same text as it appears inside a JSON string.
const std::string kHostnameWarningJson =
    "The hostname doesn\u2019t meet Corvane printing requirements and may cause print failures. "
    "\\n Shorten the hostname to ensure printing works. (Note: Machine names must conform to "
    "Windows NetBIOS naming conventions and be 15 characters and less) \\n See: " +
    kDocs + "/help/manuals/vellis-tarrow/plan-and-get-started/system-requirements/";
// The HKEY_LOCAL_MACHINE path the policy check opens; the fake's registry map is keyed by this
// exact text.
const char kPolicyKey[] = "SOFTWARE\\Policies\\Microsoft\\Windows NT\\Printers";

// Returns a context that has already ended: with deadline true its deadline lies one second in the
// past, giving "context deadline exceeded"; otherwise it is cancelled at once, giving "context
// canceled".
Context Ended(bool deadline) {
  if (deadline) {
    auto [ctx, cancel] = WithDeadline(Background(), Clock::now() - std::chrono::seconds(1));
    return ctx;
  }
  auto [ctx, cancel] = WithCancel(Background());
  cancel();
  return ctx;
}

// Scripts the DisableHTTPPrinting value under the policy key as a successful read of the given
// number.
void SetPolicy(fakes::FakeSystem& sys, uint64_t value) {
  sys.registry[kPolicyKey]["DisableHTTPPrinting"] = {value, {}};
}

class BasicTest : public ::testing::Test {
 protected:
  // Silences logging for each test; TearDown puts back the support level.
  void SetUp() override { cvlog::SetLevel(cvlog::Level::kNone); }
  void TearDown() override { cvlog::SetLevel(cvlog::Level::kSupport); }
  fakes::FakeSystem sys;
  // Declared after sys so that sys exists when the cache is built over it.
  host::PlatformInfoCache cache{sys};
};

// Each name is set and checked in turn; the warning turns on above 15 bytes, not 15 characters:
// eight copies of a two-byte UTF-8 letter make 16 bytes and warn.
TEST_F(BasicTest, HostnameLengthCountsBytes) {
  struct Case {
    std::string name;
    bool warns;
  };
  for (const Case& c :
       {Case{"ABCDEFGHIJKLMNO", false},  // 15 bytes
        Case{"ABCDEFGHIJKLMNOP", true},  // 16 bytes
        Case{"pc", false},
        Case{"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", true}}) {  // 8 chars, 16 bytes
    sys.hostname = {c.name, {}};
    HostnameResult r = Hostname(Background(), sys);
    EXPECT_EQ(r.Name, c.name);
    EXPECT_EQ(r.Warning, c.warns ? kHostnameWarning : "") << c.name;
  }
}

TEST_F(BasicTest, HostnameFailure) {
  // The lookup returns a partial name along with an error; the check drops the name and reports
  // only the error.
  sys.hostname = {"partial", Error::New("The specified network name is no longer available.")};
  HostnameResult r = Hostname(Background(), sys);
  EXPECT_EQ(r.Name, "");
  EXPECT_EQ(r.Warning,
            "Failed to get hostname: The specified network name is no longer available.");
}

TEST_F(BasicTest, DiskSpaceRoundsDownToWholeGiB) {
  // Total is 501 GiB less one byte and free is 1 GiB less one byte; whole-GiB truncation gives 500
  // and 0.
  sys.disk = {{(uint64_t{500} << 30) + (uint64_t{1} << 30) - 1, (uint64_t{1} << 30) - 1}, {}};
  DiskSpaceResult r = DiskSpace(Background(), sys);
  EXPECT_EQ(r.TotalGB, 500u);
  EXPECT_EQ(r.FreeGB, 0u);
  EXPECT_EQ(r.Path, "C:");
  EXPECT_EQ(r.Warning, "");

  sys.volume_name = "/";
  EXPECT_EQ(DiskSpace(Background(), sys).Path, "/");
}

// On a usage error both sizes are zero even though the fake also carries 9 GiB values, while the
// path still holds the volume name.
TEST_F(BasicTest, DiskSpaceFailureKeepsTheVolumeName) {
  sys.disk = {{uint64_t{9} << 30, uint64_t{9} << 30}, Error::New("The device is not ready.")};
  DiskSpaceResult r = DiskSpace(Background(), sys);
  EXPECT_EQ(r.Path, "C:");
  EXPECT_EQ(r.TotalGB, 0u);
  EXPECT_EQ(r.FreeGB, 0u);
  EXPECT_EQ(r.Warning, "failed to read disk usage: The device is not ready.");
}

// Both ways a context can end are tried; every check must report the context's reason and return
// before touching the system, which the zero call counts at the end confirm.
TEST_F(BasicTest, EndedContextStopsEachCheckBeforeItsQuery) {
  for (bool deadline : {false, true}) {
    Context ctx = Ended(deadline);
    std::string why = deadline ? "context deadline exceeded" : "context canceled";
    HostnameResult h = Hostname(ctx, sys);
    EXPECT_EQ(h.Name, "");
    EXPECT_EQ(h.Warning, "context canceled before hostname lookup: " + why);
    DiskSpaceResult d = DiskSpace(ctx, sys);
    EXPECT_EQ(d.Path, "");
    EXPECT_EQ(d.TotalGB + d.FreeGB, 0u);
    EXPECT_EQ(d.Warning, "disk space check cancelled: " + why);
    EXPECT_EQ(OSInfo(ctx, cache).Warning, "OS info check cancelled: " + why);
  }
  EXPECT_EQ(sys.hostname_calls, 0);
  EXPECT_EQ(sys.disk_calls, 0);
  EXPECT_EQ(sys.kernel_version_calls, 0);
}

// Only a readable value of exactly 1 disables HTTP printing; in every case the opened key must be
// closed again, which OpenKeys counts through the fake keys' destructors.
TEST_F(BasicTest, HTTPPrintingPolicy) {
  const std::string kDisabled =
      "HTTP printing is disabled via Group Policy. This will prevent IPP communication. See: "
      "<your-doco-link-here>";
  struct Case {
    const char* what;
    std::function<void(fakes::FakeSystem&)> setup;
    bool disabled;
    std::string warning;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"key absent", [](fakes::FakeSystem&) {}, false, "", false},
      {"value 1", [](fakes::FakeSystem& s) { SetPolicy(s, 1); }, true, kDisabled, true},
      {"value 2", [](fakes::FakeSystem& s) { SetPolicy(s, 2); }, false, "", true},
      {"value 0", [](fakes::FakeSystem& s) { SetPolicy(s, 0); }, false, "", true},
      {"64-bit value with 1 in the low half",
       [](fakes::FakeSystem& s) { SetPolicy(s, (uint64_t{1} << 32) | 1); }, false, "", true},
      {"value absent", [](fakes::FakeSystem& s) { s.registry[kPolicyKey]; }, false, "", true},
      {"value unreadable",
       [](fakes::FakeSystem& s) {
         // The read yields the number 1 together with an error, so the check must not trust the
         // number: the result is not disabled and no warning is given.
         s.registry[kPolicyKey]["DisableHTTPPrinting"] = {1, Error::New("More data is available.")};
       },
       false, "", true},
      {"open refused", [](fakes::FakeSystem& s) { s.open_error = Error::New("Access is denied."); },
       false, "Could not open registry key to check HTTP printing policy: Access is denied.",
       false},
  };
  // The fixture's sys is shared by all cases, so its registry, error and records are cleared
  // before each setup.
  for (const Case& c : cases) {
    sys.registry.clear();
    sys.open_error = Error();
    sys.opened_keys.clear();
    sys.read_values.clear();
    c.setup(sys);
    PolicyResult r = checkHTTPPrintingPolicy(sys);
    EXPECT_EQ(r.Disabled, c.disabled) << c.what;
    EXPECT_EQ(r.Warning, c.warning) << c.what;
    EXPECT_EQ(sys.OpenKeys(), 0) << c.what << ": key left open";
    if (c.opened) {
      EXPECT_EQ(sys.opened_keys, std::vector<std::string>{kPolicyKey}) << c.what;
      EXPECT_EQ(sys.read_values, std::vector<std::string>{"DisableHTTPPrinting"}) << c.what;
    } else {
      EXPECT_TRUE(sys.opened_keys.empty()) << c.what;
    }
  }
}

// Text rendering of performChecks; disk and OS failures leave only their zero or "unknown" values
// in the text, while hostname and policy warnings get an indented line of their own.
TEST_F(BasicTest, TextForm) {
  struct Case {
    const char* what;
    std::function<void(fakes::FakeSystem&)> setup;
    Context ctx;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"all well", [](fakes::FakeSystem&) {}, Background(),
       "--- Basic System Checks ---\n"
       "Hostname: PRINT-HOST-01\n"
       "OS: windows (amd64)\n"
       "OS Version: 10.0.26100\n"
       "Disk Space (C:): 120 GB Free / 500 GB Total\n"
       "HTTP Printing Policy: false\n"},
      {"both warnings",
       [](fakes::FakeSystem& s) {
         // Seventeen bytes, over the 15-byte limit, so the hostname warning line follows the name.
         s.hostname.value = "PRINTSERVER-HQ-01";
         SetPolicy(s, 1);
       },
       Background(),
       "--- Basic System Checks ---\n"
       "Hostname: PRINTSERVER-HQ-01\n"
       "  [!] Warning: " +
           kHostnameWarning +
           "\n"
           "OS: windows (amd64)\n"
           "OS Version: 10.0.26100\n"
           "Disk Space (C:): 120 GB Free / 500 GB Total\n"
           "HTTP Printing Policy: true\n"
           "  [!] Warning: HTTP printing is disabled via Group Policy. This will prevent IPP "
           "communication. See: <your-doco-link-here>\n"},
      {"policy key refused",
       [](fakes::FakeSystem& s) { s.open_error = Error::New("Access is denied."); }, Background(),
       "--- Basic System Checks ---\n"
       "Hostname: PRINT-HOST-01\n"
       "OS: windows (amd64)\n"
       "OS Version: 10.0.26100\n"
       "Disk Space (C:): 120 GB Free / 500 GB Total\n"
       "HTTP Printing Policy: false\n"
       "  [!] Warning: Could not open registry key to check HTTP printing policy: Access is "
       "denied.\n"},
      // Disk and OS warnings show only in JSON.
      {"disk and detection failures",
       [](fakes::FakeSystem& s) {
         s.disk.err = Error::New("The device is not ready.");
         // A kernel version failure turns OS, architecture and version all to "unknown", since the
         // cache derives all three from that one query.
         s.kernel_version.err = Error::New("no version");
       },
       Background(),
       "--- Basic System Checks ---\n"
       "Hostname: PRINT-HOST-01\n"
       "OS: unknown (unknown)\n"
       "OS Version: unknown\n"
       "Disk Space (C:): 0 GB Free / 0 GB Total\n"
       "HTTP Printing Policy: false\n"},
      {"ended context", [](fakes::FakeSystem& s) { SetPolicy(s, 2); }, Ended(false),
       "--- Basic System Checks ---\n"
       "Hostname: \n"
       "  [!] Warning: context canceled before hostname lookup: context canceled\n"
       "OS: unknown (unknown)\n"
       "OS Version: \n"
       "Disk Space (): 0 GB Free / 0 GB Total\n"
       "HTTP Printing Policy: false\n"},
  };
  // A fresh fake and cache per case keep a cached OS result from one case out of the next.
  for (const Case& c : cases) {
    fakes::FakeSystem machine;
    c.setup(machine);
    host::PlatformInfoCache own(machine);
    EXPECT_EQ(performChecks(c.ctx, machine, own).String(), c.want) << c.what;
  }
}

// A default result has no group policy record, so the text has no HTTP printing line and every
// field is empty.
TEST_F(BasicTest, TextFormWithoutRecords) {
  EXPECT_EQ(BasicCheckResult{}.String(),
            "--- Basic System Checks ---\n"
            "Hostname: \n"
            "OS:  ()\n"
            "OS Version: \n"
            "Disk Space (): 0 GB Free / 0 GB Total\n");
}

TEST_F(BasicTest, JsonForm) {
  struct Case {
    const char* what;
    std::function<void(fakes::FakeSystem&)> setup;
    Context ctx;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"all well, policy key absent", [](fakes::FakeSystem&) {}, Background(),
       R"({
  "hostname": {
    "name": "PRINT-HOST-01"
  },
  "diskSpace": {
    "totalGb": 500,
    "freeGb": 120,
    "path": "C:"
  },
  "osInfo": {
    "os": "windows",
    "arch": "amd64",
    "version": "10.0.26100"
  },
  "groupPolicies": {
    "httpPrintingDisabled": {
      "disabled": false
    }
  }
})"},
      {"long name, disk failure, policy set",
       [](fakes::FakeSystem& s) {
         // Combines a hostname warning, a disk read error and a disabling policy so that one
         // document shows all three warnings.
         s.hostname.value = "PRINTSERVER-HQ-01";
         s.disk.err = Error::New("The device is not ready.");
         SetPolicy(s, 1);
       },
       Background(),
       R"({
  "hostname": {
    "name": "PRINTSERVER-HQ-01",
    "warning": ")" +
           kHostnameWarningJson +
           R"("
  },
  "diskSpace": {
    "totalGb": 0,
    "freeGb": 0,
    "path": "C:",
    "warning": "failed to read disk usage: The device is not ready."
  },
  "osInfo": {
    "os": "windows",
    "arch": "amd64",
    "version": "10.0.26100"
  },
  "groupPolicies": {
    "httpPrintingDisabled": {
      "disabled": true,
      "warning": "HTTP printing is disabled via Group Policy. This will prevent IPP communication. See: \u003cyour-doco-link-here\u003e"
    }
  }
})"},
      {"cached detection failure",
       [](fakes::FakeSystem& s) { s.kernel_version.err = Error::New("no version"); }, Background(),
       R"({
  "hostname": {
    "name": "PRINT-HOST-01"
  },
  "diskSpace": {
    "totalGb": 500,
    "freeGb": 120,
    "path": "C:"
  },
  "osInfo": {
    "os": "unknown",
    "arch": "unknown",
    "version": "unknown",
    "warning": "failed to fetch some of the os info, err: failed to get platform version: query kernel version: no version\nfailed to get platform OS: query kernel version: no version\nfailed to get platform architecture: query kernel version: no version"
  },
  "groupPolicies": {
    "httpPrintingDisabled": {
      "disabled": false
    }
  }
})"},
      {"ended context", [](fakes::FakeSystem&) {}, Ended(true),
       R"({
  "hostname": {
    "name": "",
    "warning": "context canceled before hostname lookup: context deadline exceeded"
  },
  "diskSpace": {
    "totalGb": 0,
    "freeGb": 0,
    "path": "",
    "warning": "disk space check cancelled: context deadline exceeded"
  },
  "osInfo": {
    "os": "unknown",
    "arch": "unknown",
    "version": "",
    "warning": "OS info check cancelled: context deadline exceeded"
  },
  "groupPolicies": {
    "httpPrintingDisabled": {
      "disabled": false
    }
  }
})"},
  };
  // Built per case as in TextForm; marshalling must not fail before its text is compared.
  for (const Case& c : cases) {
    fakes::FakeSystem machine;
    c.setup(machine);
    host::PlatformInfoCache own(machine);
    Result<std::string> js = performChecks(c.ctx, machine, own).MarshalJSON();
    ASSERT_FALSE(js.err) << c.what;
    EXPECT_EQ(js.value, c.want) << c.what;
  }
}

// Records that were never filled are written as null, and groupPolicies is left out entirely until
// it is set.
TEST_F(BasicTest, JsonFormOfAbsentRecords) {
  BasicCheckResult r;
  EXPECT_EQ(r.MarshalJSON().value, R"({
  "hostname": null,
  "diskSpace": null,
  "osInfo": null
})");
  // An empty GroupPoliciesResult adds groupPolicies with a null httpPrintingDisabled.
  r.GroupPolicies = GroupPoliciesResult{};
  EXPECT_EQ(r.MarshalJSON().value, R"({
  "hostname": null,
  "diskSpace": null,
  "osInfo": null,
  "groupPolicies": {
    "httpPrintingDisabled": null
  }
})");
  // Even with an empty GroupPoliciesResult set, the text still has no policy line.
  EXPECT_EQ(r.String().find("HTTP Printing Policy"), std::string::npos);
}

}  // namespace
}  // namespace cv::host
