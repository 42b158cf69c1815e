/*
 * Tests the discovery of DNS resolver addresses against fake system, process and log objects.
 * processWindowsAddresses walks adapter records laid out by platform::WriteAdapterRecords and
 * orders their servers by metric. fetchViaAPI queries the fake system with a growing buffer, and
 * fetchViaPowerShell runs a fake process and decodes its JSON output. GetDNSResolvers tries the
 * query first and falls back to PowerShell on an error or an empty result. The fixture captures
 * every log line, and its teardown checks each one, so a test's log is verified even when it never
 * reads it.
 */
#include "network/dnsresolvers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "fakes/fake_process.h"
#include "fakes/fake_resolvers.h"
#include "fakes/log_capture.h"
#include "platform/adapters.h"

namespace cv::dnsresolvers {
namespace {

using platform::AdapterFields;
using platform::SocketAddressFields;
using Strings = std::vector<std::string>;

// A SystemRoot that is an absolute path on the platform the tests run on.
#if defined(_WIN32)
const std::string kSystemRoot = "C:\\Windows";
#else
// The tests join this root with platform::kPathSeparator to predict the PowerShell path, and the
// relative-path test relies on "Windows" not being absolute.
const std::string kSystemRoot = "/windows";
#endif

SocketAddressFields V4(std::array<uint8_t, 4> a) { return SocketAddressFields::Inet4(a); }
// A text that fails to parse marks the test failed at once, and the call still returns a default
// address so the case can run to its end.
SocketAddressFields V6(std::string_view text) {
  std::optional<platform::IpText> ip = platform::ParseIpText(text);
  EXPECT_TRUE(ip) << text;
  return SocketAddressFields::Inet6(ip ? ip->bytes : std::array<uint8_t, 16>{});
}

class DnsResolversTest : public ::testing::Test {
 protected:
  // Every line logged must be a DEV line of dnsresolvers.cc, including those no test looked at.
  void TearDown() override { (void)Messages(); }
  // The DEV messages, without the level and the source annotation.
  Strings Messages() {
    // Messages may be called several times per test, and each call returns all lines captured so
    // far, so indexes such as [2] count from the start of the test.
    Strings out;
    // Reads log.raw only while holding the capture's mutex.
    std::lock_guard lk(log.mu);
    for (const std::string& l : log.raw) {
      // Every line must carry a source annotation naming dnsresolvers.cc; a line without one fails
      // the test.
      size_t src = l.rfind(" {\"src\":\"dnsresolvers.cc:");
      EXPECT_NE(src, std::string::npos) << l;
      EXPECT_EQ(l.rfind("DEV: ", 0), 0u) << l;
      // Cuts the 5-character "DEV: " prefix and everything from the annotation on, so "DEV: x
      // {\"src\":\"dnsresolvers.cc:9\"}" yields "x".
      out.push_back(l.substr(5, src - 5));
    }
    return out;
  }

  fakes::ScopedLogCapture log;
  fakes::FakeResolverSystem system;
  fakes::FakeProcessRunner runner;
};

// Runs the walk over records written for the adapters.
Result<Strings> Walk(const std::vector<AdapterFields>& list, const Context& ctx = Background()) {
  // A first call with an empty span only measures the records; the second writes them into a
  // buffer of exactly that size.
  size_t need = platform::WriteAdapterRecords({}, list);
  // Backs the bytes with 64-bit words so the records start 8-byte aligned; the count rounds up, so
  // 41 bytes take 6 words.
  std::vector<uint64_t> words((need + 7) / 8);
  std::span<std::byte> buf(reinterpret_cast<std::byte*>(words.data()), need);
  platform::WriteAdapterRecords(buf, list);
  return processWindowsAddresses(ctx, buf);
}

// Each AdapterFields is read here as interface index, IPv4 metric, IPv6 metric and server list:
// the link-local case takes its zone from the first field, and the IPv6 case sorts by the third.
TEST(ProcessWindowsAddressesTest, OrdersByMetricAndNormalises) {
  struct Case {
    std::string name;
    std::vector<AdapterFields> adapters;
    Strings want;
  };
  std::vector<Case> cases = {
      {"resolver of two adapters is reported once, where the lower metric puts it",
       {{0, 50, 50, {V4({10, 0, 0, 1}), V4({8, 8, 8, 8})}}, {0, 5, 5, {V4({8, 8, 8, 8})}}},
       {"8.8.8.8", "10.0.0.1"}},
      {"metric 0 sorts as 999, after 50",
       {{0, 0, 0, {V4({192, 168, 1, 1})}},
        {0, 50, 50, {V4({1, 1, 1, 1})}},
        {0, 998, 998, {V4({9, 9, 9, 9})}},
        {0, 1000, 1000, {V4({4, 4, 4, 4})}}},
       {"1.1.1.1", "9.9.9.9", "192.168.1.1", "4.4.4.4"}},
      {"equal metrics keep adapter order, then list order",
       {{0, 10, 10, {V4({3, 3, 3, 3}), V4({1, 1, 1, 1})}}, {0, 10, 10, {V4({2, 2, 2, 2})}}},
       {"3.3.3.3", "1.1.1.1", "2.2.2.2"}},
      {"IPv6 servers sort by the IPv6 metric",
       {{0, 1, 100, {V6("2001:db8::1"), V4({1, 1, 1, 1})}}, {0, 50, 50, {V6("2001:db8::2")}}},
       {"1.1.1.1", "2001:db8::2", "2001:db8::1"}},
      {"link-local gets the interface index as its zone",
       {{12, 1, 1, {V6("fe80::1")}}},
       {"fe80::1%12"}},
      {"no zone with index 0", {{0, 1, 1, {V6("fe80::1")}}}, {"fe80::1"}},
      {"only link-local gets a zone",
       {{12, 1, 1, {V6("2001:db8::53"), V6("fec0::1")}}},
       {"2001:db8::53", "fec0::1"}},
      {"IPv4-mapped becomes IPv4",
       {{0, 1, 1, {V6("::ffff:8.8.4.4"), V4({8, 8, 4, 4})}}},
       {"8.8.4.4"}},
      {"no servers", {{0, 1, 1, {}}, {0, 1, 1, {}}}, {}},
  };
  // ASSERT_FALSE ends the whole test at the first failing case, so later cases are not reported.
  for (const Case& c : cases) {
    Result<Strings> r = Walk(c.adapters);
    ASSERT_FALSE(r.err) << c.name;
    EXPECT_EQ(r.value, c.want) << c.name;
  }
}

// Enough entries that an unstable sort would reorder equal metrics.
TEST(ProcessWindowsAddressesTest, SortIsStableOverManyEntries) {
  std::vector<AdapterFields> list;
  Strings low, high;
  for (uint8_t i = 1; i <= 60; ++i) {
    bool is_low = i % 3 == 0;
    // The IPv6 metric is 1 for all, and since every server is IPv4 it must not affect the order.
    list.push_back({0, is_low ? 5u : 10u, 1, {V4({10, 0, 0, i})}});
    (is_low ? low : high).push_back("10.0.0." + std::to_string(i));
  }
  // low now holds the full expected order.
  low.insert(low.end(), high.begin(), high.end());
  Result<Strings> r = Walk(list);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value, low);
}

// A context cancelled before the walk yields the cancellation error with no partial list.
TEST(ProcessWindowsAddressesTest, EndedContextStopsTheWalk) {
  auto [ctx, cancel] = WithCancel(Background());
  cancel();
  Result<Strings> r = Walk({{0, 1, 1, {V4({1, 1, 1, 1})}}}, ctx);
  EXPECT_EQ(r.err.Message(), "context canceled");
  EXPECT_TRUE(r.err.Is(ErrorKind::kCanceled));
  EXPECT_TRUE(r.value.empty());
}

TEST_F(DnsResolversTest, QueryGrowsItsBufferAsAsked) {
  system.adapters = {{0, 1, 1, {V4({10, 1, 1, 1})}}};
  int calls = 0;
  // The fake asks for 40000 bytes, then for 2097152, and only the third attempt succeeds.
  system.answer = [&](std::span<std::byte> buf) -> platform::AdapterQueryStatus {
    ++calls;
    // Every attempt, including each regrown one, must hand the system an 8-byte-aligned buffer.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buf.data()) % 8, 0u);
    if (calls == 1) return {platform::kAdapterQueryBufferOverflow, 40000, ""};
    if (calls == 2) return {platform::kAdapterQueryBufferOverflow, 2097152, ""};
    // The fake checks that the records fit before it reports success, so the walk never reads
    // beyond the buffer.
    EXPECT_EQ(platform::WriteAdapterRecords(buf, system.adapters) <= buf.size(), true);
    return {};
  };
  Result<Strings> r = fetchViaAPI(Background(), system);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.value, Strings{"10.1.1.1"});
  std::vector<fakes::FakeResolverSystem::Call> got = system.Calls();
  ASSERT_EQ(got.size(), 3u);
  // The first attempt always uses 15360 bytes; each later attempt uses exactly the size the
  // previous answer asked for.
  EXPECT_EQ(got[0].size, 15360u);
  EXPECT_EQ(got[1].size, 40000u);
  EXPECT_EQ(got[2].size, 2097152u);  // the largest accepted size
  // Every attempt passes the same family and flags.
  for (const auto& c : got) {
    EXPECT_EQ(c.family, 0u);
    EXPECT_EQ(c.flags, 0x100u);
  }
  // A query that succeeds after retries logs nothing.
  EXPECT_TRUE(Messages().empty());
}

// Each case builds its own fake system, so call counts do not leak between cases.
TEST_F(DnsResolversTest, QueryFailures) {
  struct Case {
    std::string name;
    std::vector<platform::AdapterQueryStatus> answers;
    size_t calls;
    std::string err;
  };
  // The three-overflow case would succeed on a fourth call, which shows the retry limit is three
  // attempts; a requested size one byte above 2097152 fails without retrying; a failure code with
  // a message uses that message, one without it uses "error code N".
  std::vector<Case> cases = {
      {"three overflows",
       {{111, 20000, ""}, {111, 30000, ""}, {111, 40000, ""}, {0, 0, ""}},
       3,
       "GetAdaptersAddresses: buffer overflow after 3 retries"},
      {"size too large fails at once",
       {{111, 2097153, ""}, {0, 0, ""}},
       1,
       "GetAdaptersAddresses: buffer size 2097153 too large"},
      {"other code",
       {{87, 0, "The parameter is incorrect."}},
       1,
       "GetAdaptersAddresses failed: The parameter is incorrect."},
      {"other code after an overflow",
       {{111, 20000, ""}, {232, 0, ""}},
       2,
       "GetAdaptersAddresses failed: error code 232"},
  };
  for (const Case& c : cases) {
    fakes::FakeResolverSystem sys;
    size_t n = 0;
    sys.answer = [&](std::span<std::byte>) {
      // Calls past the end of the list repeat its last answer: with answers of size 2, calls 2, 3,
      // … all get index 1.
      return c.answers[std::min(n++, c.answers.size() - 1)];
    };
    Result<Strings> r = fetchViaAPI(Background(), sys);
    EXPECT_EQ(r.err.Message(), c.err) << c.name;
    EXPECT_EQ(sys.Calls().size(), c.calls) << c.name;
  }
}

// A timeout of minus one second has already expired, so the query must fail before the system is
// called at all.
TEST_F(DnsResolversTest, EndedContextFailsTheQueryBeforeCallingIt) {
  auto [ctx, cancel] = WithTimeout(Background(), std::chrono::seconds(-1));
  (void)cancel;
  Result<Strings> r = fetchViaAPI(ctx, system);
  EXPECT_EQ(r.err.Message(), "context deadline exceeded");
  EXPECT_TRUE(system.Calls().empty());
}

// Writes one valid record, then overwrites its link to the next adapter with offset 0x10, so the
// walk meets a record that does not fit inside the 15360-byte buffer.
TEST_F(DnsResolversTest, DamagedRecordBecomesIphlpapiPanic) {
  system.answer = [](std::span<std::byte> buf) -> platform::AdapterQueryStatus {
    std::vector<AdapterFields> list = {{0, 1, 1, {V4({1, 1, 1, 1})}}};
    platform::WriteAdapterRecords(buf, list);
    uint64_t wild = 0x10;
    std::memcpy(buf.data() + platform::adapters::kAdapterNextOffset, &wild, 8);
    return {};
  };
  Result<Strings> r = fetchViaAPI(Background(), system);
  // The error text lists the frames it passed through, innermost first: the walk at adapter 1,
  // then fetchViaAPI on its first attempt.
  const std::string want =
      "iphlpapi panic: adapter record at 0x10 does not lie inside the buffer of 15360 bytes\n\n"
      "Stack trace:\nprocessWindowsAddresses: adapter 1\n"
      "fetchViaAPI: attempt 1 of 3, buffer of 15360 bytes";
  EXPECT_EQ(r.err.Message(), want);
  // The log line adds its own "iphlpapi panic: " in front of a message that already starts with
  // it.
  EXPECT_EQ(Messages(), Strings{"iphlpapi panic: " + want});

  // The top level falls back as for any other failure.
  system.env["SystemRoot"] = kSystemRoot;
  runner.answer = [](const Context&, const platform::ProcessOptions&) {
    return Result<platform::ProcessOutput>{{"[\"192.0.2.53\"]", "", 0}, Error()};
  };
  Result<ResolverList> top = GetDNSResolvers(Background(), system, runner);
  ASSERT_FALSE(top.err);
  EXPECT_EQ(top.value, Strings{"192.0.2.53"});
  ASSERT_EQ(Messages().size(), 3u);
  EXPECT_EQ(Messages()[2],
            "get DNS resolvers via Win32 API failed, falling back to "
            "PowerShell: " +
                want);
}

// A C++ exception thrown by the system call becomes the same kind of panic error, with only the
// fetchViaAPI frame, since no adapter was walked.
TEST_F(DnsResolversTest, OtherFaultsInsideTheQueryAreGuardedToo) {
  system.answer = [](std::span<std::byte>) -> platform::AdapterQueryStatus {
    throw std::length_error("vector too long");
  };
  Result<Strings> r = fetchViaAPI(Background(), system);
  EXPECT_EQ(r.err.Message(),
            "iphlpapi panic: vector too long\n\nStack trace:\nfetchViaAPI: attempt 1 of 3, "
            "buffer of 15360 bytes");
}

// The output shows the PowerShell decoding: entries are trimmed, IPv6 is lowercased, an
// IPv4-mapped address that equals an earlier IPv4 entry is dropped, an empty entry is dropped, and
// a host name is kept.
TEST_F(DnsResolversTest, PowerShellIsRunFromSystemRootWithExactArguments) {
  system.env["SystemRoot"] = kSystemRoot;
  runner.answer = [](const Context&, const platform::ProcessOptions&) {
    return Result<platform::ProcessOutput>{
        {"[\" 2001:DB8::1 \",\"8.8.8.8\",\"::ffff:8.8.8.8\",\"\",\"dns.local\"]", "", 0}, Error()};
  };
  Result<ResolverList> r = fetchViaPowerShell(Background(), system, runner);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.value, (Strings{"2001:db8::1", "8.8.8.8", "dns.local"}));
  std::vector<platform::ProcessOptions> calls = runner.Calls();
  ASSERT_EQ(calls.size(), 1u);
  std::string sep(1, platform::kPathSeparator);
  EXPECT_EQ(calls[0].program, kSystemRoot + sep + "System32" + sep + "WindowsPowerShell" + sep +
                                  "v1.0" + sep + "powershell.exe");
  EXPECT_EQ(calls[0].args,
            (Strings{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
                     "@(Get-DnsClientServerAddress | Select-Object -ExpandProperty "
                     "ServerAddresses) | ConvertTo-Json -Compress"}));
  // Stdout is decoded on its own, so stderr must not be merged into it.
  EXPECT_FALSE(calls[0].merge_stderr);
}

// stderr is 300 characters but the log keeps only its first 200; a valid stdout is ignored once
// the run reports an error.
TEST_F(DnsResolversTest, PowerShellRunFailures) {
  std::string long_err(300, 'e');
  system.env["SystemRoot"] = kSystemRoot;
  runner.answer = [&](const Context&, const platform::ProcessOptions&) {
    return Result<platform::ProcessOutput>{{"[\"1.1.1.1\"]", long_err, 1},
                                           Error::New("exit status 1")};
  };
  Result<ResolverList> r = fetchViaPowerShell(Background(), system, runner);
  EXPECT_EQ(r.err.Message(), "powershell failed: exit status 1");
  EXPECT_FALSE(r.value.has_value());
  EXPECT_EQ(Messages(), Strings{"get DNS resolvers via PowerShell failed: exit status 1 (stderr: " +
                                std::string(200, 'e') + ")"});
}

// The runner cancels the context while "running", and the reported error takes the context's
// reason instead of the runner's kill message.
TEST_F(DnsResolversTest, PowerShellKilledWithTheContextReportsTheContextError) {
  system.env["SystemRoot"] = kSystemRoot;
  auto [ctx, cancel] = WithCancel(Background());
  runner.answer = [&](const Context&, const platform::ProcessOptions&) {
    cancel();
    return Result<platform::ProcessOutput>{{"", "", -1}, Error::New("signal: killed")};
  };
  Result<ResolverList> r = fetchViaPowerShell(ctx, system, runner);
  EXPECT_EQ(r.err.Message(), "powershell failed: context canceled");
  EXPECT_TRUE(r.err.Is(ErrorKind::kCanceled));
}

// The fake adapters hold a server, yet the expired deadline fails the query first, and the
// fallback fails before starting PowerShell; both failures are logged, the second with empty
// stderr.
TEST_F(DnsResolversTest, EndedContextFallsBackWithoutStartingPowerShell) {
  system.env["SystemRoot"] = kSystemRoot;
  system.adapters = {{0, 1, 1, {V4({1, 1, 1, 1})}}};
  auto [ctx, cancel] = WithTimeout(Background(), std::chrono::seconds(-1));
  (void)cancel;
  Result<ResolverList> r = GetDNSResolvers(ctx, system, runner);
  EXPECT_EQ(r.err.Message(), "powershell failed: context deadline exceeded");
  // The deadline error must still count as a timeout after being wrapped with the "powershell
  // failed: " prefix.
  EXPECT_TRUE(r.err.IsTimeout());
  EXPECT_FALSE(r.value.has_value());
  EXPECT_TRUE(runner.Calls().empty());
  EXPECT_EQ(
      Messages(),
      (Strings{"get DNS resolvers via Win32 API failed, falling back to PowerShell: context "
               "deadline exceeded",
               "get DNS resolvers via PowerShell failed: context deadline exceeded (stderr: )"}));
}

// An unset, empty or relative SystemRoot must each fail without running anything; only the first
// case's log text is checked.
TEST_F(DnsResolversTest, PowerShellIsNotRunFromARelativePath) {
  for (std::optional<std::string> root :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("Windows")}) {
    fakes::FakeResolverSystem sys;
    if (root) sys.env["SystemRoot"] = *root;
    Result<ResolverList> r = fetchViaPowerShell(Background(), sys, runner);
    EXPECT_EQ(r.err.Message().rfind("powershell failed: ", 0), 0u) << r.err.Message();
  }
  EXPECT_TRUE(runner.Calls().empty());
  EXPECT_EQ(Messages()[0],
            "get DNS resolvers via PowerShell failed: environment variable SystemRoot is not set "
            "(stderr: )");
}

TEST_F(DnsResolversTest, PowerShellOutputDecoding) {
  struct Case {
    std::string out;
    std::optional<Strings> want;  // nullopt: invalid JSON
  };
  // "null", "[]" and a bare string are all valid; blank strings and nulls inside an array are
  // dropped; empty or whitespace-only output, trailing text, non-string elements, nested arrays,
  // objects, booleans and bytes that are not UTF-8 are all invalid.
  std::vector<Case> cases = {
      {"[\"10.0.0.1\",\"fe80::1%12\"]\r\n", Strings{"10.0.0.1", "fe80::1%12"}},
      {"null", Strings{}},
      {"[]", Strings{}},
      {"[\"1.1.1.1\",null,\"  \"]", Strings{"1.1.1.1"}},
      // What the pipeline prints for exactly one server.
      {"\"1.1.1.1\"\n", Strings{"1.1.1.1"}},
      {"", std::nullopt},
      {"   \n", std::nullopt},
      {"[\"1.1.1.1\"", std::nullopt},
      {"[\"1.1.1.1\"] x", std::nullopt},
      {"[1]", std::nullopt},
      {"[[\"1.1.1.1\"]]", std::nullopt},
      {"{\"ServerAddresses\":[\"1.1.1.1\"]}", std::nullopt},
      {"true", std::nullopt},
      {"[\"\xff\"]", std::nullopt},
  };
  system.env["SystemRoot"] = kSystemRoot;
  for (const Case& c : cases) {
    runner.answer = [&](const Context&, const platform::ProcessOptions&) {
      return Result<platform::ProcessOutput>{{c.out, "", 0}, Error()};
    };
    Result<ResolverList> r = fetchViaPowerShell(Background(), system, runner);
    if (c.want) {
      ASSERT_FALSE(r.err) << c.out << ": " << r.err.Message();
      EXPECT_EQ(r.value, c.want) << c.out;
    } else {
      EXPECT_EQ(r.err.Message().rfind("powershell DNS output: invalid JSON: ", 0), 0u)
          << c.out << ": " << r.err.Message();
      // The parser library's own tag stays out of the text.
      EXPECT_EQ(r.err.Message().find("[json."), std::string::npos) << r.err.Message();
      EXPECT_FALSE(r.value.has_value()) << c.out;
    }
  }
}

// The log keeps only the first 200 characters of stdout: all 150 x's and 50 of the 100 y's.
TEST_F(DnsResolversTest, MalformedOutputIsLoggedCut) {
  system.env["SystemRoot"] = kSystemRoot;
  std::string out = std::string(150, 'x') + std::string(100, 'y');
  runner.answer = [&](const Context&, const platform::ProcessOptions&) {
    return Result<platform::ProcessOutput>{{out, "", 0}, Error()};
  };
  Result<ResolverList> r = fetchViaPowerShell(Background(), system, runner);
  // The expected error is whatever decodePowerShellOutput reports for the same text, so the test
  // does not pin the parser's wording.
  Result<Strings> decoded = decodePowerShellOutput(out);
  ASSERT_TRUE(decoded.err);
  EXPECT_EQ(r.err.Message(), "powershell DNS output: invalid JSON: " + decoded.err.Message());
  EXPECT_EQ(Messages(), Strings{"get DNS resolvers via PowerShell: malformed JSON: " +
                                decoded.err.Message() + " (stdout: " + out.substr(0, 200) + ")"});
}

// runner is only set up so a fallback would succeed; the first step proves it is not called when
// the query finds a server.
TEST_F(DnsResolversTest, TopLevelUsesTheQueryFirst) {
  system.env["SystemRoot"] = kSystemRoot;
  runner.answer = [](const Context&, const platform::ProcessOptions&) {
    return Result<platform::ProcessOutput>{{"null", "", 0}, Error()};
  };

  system.adapters = {{0, 1, 1, {V4({10, 0, 0, 53})}}};
  Result<ResolverList> r = GetDNSResolvers(Background(), system, runner);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value, Strings{"10.0.0.53"});
  EXPECT_TRUE(runner.Calls().empty());
  EXPECT_TRUE(Messages().empty());

  // Nothing found: the fallback's empty answer is a valid one.
  system.adapters = {{0, 1, 1, {}}};
  r = GetDNSResolvers(Background(), system, runner);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value, Strings{});
  EXPECT_EQ(runner.Calls().size(), 1u);
  EXPECT_EQ(Messages(), Strings{"get DNS resolvers via Win32 API returned no results, falling "
                                "back to PowerShell"});

  // The query fails and so does the fallback.
  system.answer = [](std::span<std::byte>) {
    return platform::AdapterQueryStatus{232, 0, "The pipe is being closed."};
  };
  runner.answer = [](const Context&, const platform::ProcessOptions&) {
    return Result<platform::ProcessOutput>{{"", "", 0}, Error()};
  };
  r = GetDNSResolvers(Background(), system, runner);
  EXPECT_EQ(r.err.Message().rfind("powershell DNS output: invalid JSON: ", 0), 0u);
  EXPECT_FALSE(r.value.has_value());
  // Index 1, because message 0 is the "no results" line logged by the previous step.
  EXPECT_EQ(Messages()[1],
            "get DNS resolvers via Win32 API failed, falling back to "
            "PowerShell: GetAdaptersAddresses failed: The pipe is being closed.");
}

// The cases show trimming of Unicode spaces as well as ASCII ones, canonical compressed lowercase
// IPv6, IPv4-mapped to IPv4, zone text kept case-sensitive (so "%Ethernet" and "%ethernet" both
// stay), and names, a leading-zero IPv4 text and an empty zone kept as given. Duplicates after
// normalisation keep the first occurrence.
TEST(NormaliseTest, TrimsCanonicalisesAndKeepsFirstOccurrence) {
  EXPECT_EQ(getNormalisedResolverAddresses({}), Strings{});
  EXPECT_EQ(getNormalisedResolverAddresses({" ", "", "\t\n"}), Strings{});
  EXPECT_EQ(getNormalisedResolverAddresses(
                {"\t8.8.8.8\r\n", "2001:4860:4860:0:0:0:0:8888", "2001:4860:4860::8888",
                 "::FFFF:8.8.8.8", "FE80::1%Ethernet", "fe80::1%Ethernet", "fe80::1%ethernet",
                 "  my dns  ", "my dns", "\u00a0\u20031.0.0.1\u3000", "010.1.1.1", "fe80::1%"}),
            (Strings{"8.8.8.8", "2001:4860:4860::8888", "fe80::1%Ethernet", "fe80::1%ethernet",
                     "my dns", "1.0.0.1", "010.1.1.1", "fe80::1%"}));
}

}  // namespace
}  // namespace cv::dnsresolvers
