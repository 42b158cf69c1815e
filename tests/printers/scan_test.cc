/*
 * Tests the printer scan from end to end: parsing command-line targets and method lists, ordering
 * addresses, building and rendering a report, and running Scan itself. ParseScanTargets is fed by
 * an in-memory file reader. sampleReport builds a fixed ScanReport through FinishReport, which the
 * text, CSV, JSON and count tests all read. FakeNet stands in for the network with ScanProbes
 * callbacks that answer from a per-address kind table. It also records, under one mutex, discovery
 * concurrency and any overlap of SNMP traffic to one address, so the Scan tests can check worker
 * bounds, progress reporting, the report's contents and interruption.
 */
#include "printers/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace cv::printers {
namespace {

using namespace std::chrono_literals;

// ---- targets ----------------------------------------------------------------------------------

Result<std::vector<ScanTarget>> parse(std::vector<std::string> args,
                                      std::map<std::string, std::string> files = {}) {
  // The reader captures the map by value, so the lambda owns its copy. A path not in the map
  // yields the error text that the "@missing.txt" case expects after the target prefix.
  return ParseScanTargets(args, [files](const std::string& path) -> Result<std::string> {
    auto it = files.find(path);
    // Result is built as {value, error}; a failure carries an empty value.
    if (it == files.end()) return {{}, Error::New("open " + path + ": no such file")};
    return {it->second, {}};
  });
}

TEST(ScanTargetsTest, ExpandsEachForm) {
  struct Case {
    std::vector<std::string> args;
    size_t count;
    std::string first, last;  // address texts, or the name for a name target
  };
  // A trailing dot on a name is dropped, a mapped IPv6 address becomes its IPv4 form, and names
  // are deduplicated without regard to case, keeping the first spelling.
  const Case cases[] = {
      {{"192.0.2.7"}, 1, "192.0.2.7", "192.0.2.7"},
      {{"printer-1.example.com"}, 1, "printer-1.example.com", "printer-1.example.com"},
      {{"printer.example.com."}, 1, "printer.example.com", "printer.example.com"},
      {{"192.0.2.7/32"}, 1, "192.0.2.7", "192.0.2.7"},
      {{"192.0.2.0/31"}, 2, "192.0.2.0", "192.0.2.1"},
      {{"192.0.2.0/24"}, 254, "192.0.2.1", "192.0.2.254"},
      {{"192.0.2.77/24"}, 254, "192.0.2.1", "192.0.2.254"},  // the host bits are dropped
      {{"10.1.0.0/16"}, 65534, "10.1.0.1", "10.1.255.254"},
      {{"2001:db8::/120"}, 256, "2001:db8::", "2001:db8::ff"},
      {{"2001:db8::1:0/112"}, 65536, "2001:db8::1:0", "2001:db8::1:ffff"},
      {{"10.0.0.20-10.0.0.80"}, 61, "10.0.0.20", "10.0.0.80"},
      {{"10.0.255.254-10.1.0.1"}, 4, "10.0.255.254", "10.1.0.1"},
      {{"2001:db8::ffff:ffff:ffff:fffe-2001:db8:0:1::1"},
       4,
       "2001:db8::ffff:ffff:ffff:fffe",
       "2001:db8:0:1::1"},
      {{"10.0.0.5-10.0.0.5"}, 1, "10.0.0.5", "10.0.0.5"},
      {{"::ffff:10.0.0.1"}, 1, "10.0.0.1", "10.0.0.1"},
      // Each address once, in the order first given.
      {{"10.0.0.2", "10.0.0.0/30", "10.0.0.1-10.0.0.3"}, 3, "10.0.0.2", "10.0.0.3"},
      {{"Printer.test", "printer.test"}, 1, "Printer.test", "Printer.test"},
  };
  for (const Case& c : cases) {
    auto got = parse(c.args);
    ASSERT_FALSE(got.err) << c.args[0] << ": " << got.err.Message();
    ASSERT_EQ(got.value.size(), c.count) << c.args[0];
    // A target carries either an address or a name, so whichever is set stands for it in the
    // comparison.
    auto text = [](const ScanTarget& t) { return t.address.empty() ? t.name : t.address; };
    EXPECT_EQ(text(got.value.front()), c.first) << c.args[0];
    EXPECT_EQ(text(got.value.back()), c.last) << c.args[0];
    // Exactly one of the two fields is set on every expanded target.
    for (const ScanTarget& t : got.value) EXPECT_TRUE(t.address.empty() != t.name.empty());
  }
}

// Most errors quote the offending argument as target "<arg>": <reason>. The empty target and the
// overall limit carry no quote, since they are not about one argument.
TEST(ScanTargetsTest, RefusesWithTheTargetAndTheReason) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The limits checked are IPv4 prefixes shorter than /16, IPv6 prefixes shorter than /112, and
  // dash ranges over 65536 addresses. The total across targets is also capped: two /16 blocks give
  // 2 × 65534 = 131068.
  const Case cases[] = {
      {{"10.0.0.0/15"}, "target \"10.0.0.0/15\": IPv4 ranges larger than /16 are not scanned"},
      {{"2001:db8::/111"},
       "target \"2001:db8::/111\": IPv6 ranges larger than /112 are not scanned"},
      {{"10.0.0.0/33"}, "target \"10.0.0.0/33\": invalid prefix length"},
      {{"10.0.0.0/"}, "target \"10.0.0.0/\": invalid prefix length"},
      {{"10.0.0.0/2x"}, "target \"10.0.0.0/2x\": invalid prefix length"},
      {{"printer/24"}, "target \"printer/24\": not an address range in CIDR form"},
      {{"10.0.0.80-10.0.0.20"},
       "target \"10.0.0.80-10.0.0.20\": the first address is above the last"},
      {{"10.0.0.1-2001:db8::1"},
       "target \"10.0.0.1-2001:db8::1\": the first and the last address are of different "
       "families"},
      {{"10.0.0.1-printer"}, "target \"10.0.0.1-printer\": not a range of two addresses"},
      {{"10.0.0.0-10.1.0.0"},
       "target \"10.0.0.0-10.1.0.0\": the range holds more than 65536 addresses"},
      {{"2001:db8::-2001:db8::1:0"},
       "target \"2001:db8::-2001:db8::1:0\": the range holds more than 65536 addresses"},
      {{"fe80::1%eth0"}, "target \"fe80::1%eth0\": an address with a zone is not scanned"},
      {{"10.0.0.300"}, "target \"10.0.0.300\": not an address, a range or a host name"},
      {{"bad name!"}, "target \"bad name!\": not an address, a range or a host name"},
      {{"-printer"}, "target \"-printer\": not an address, a range or a host name"},
      {{"  "}, "empty target"},
      {{"10.0.0.0/16", "10.1.0.0/16"},
       "the targets hold more than 65536 addresses, the most one scan takes"},
      {{"@"}, "target \"@\": no file named"},
      {{"@missing.txt"}, "target \"@missing.txt\": open missing.txt: no such file"},
  };
  for (const Case& c : cases) {
    auto got = parse(c.args);
    EXPECT_EQ(got.err.Message(), c.error) << c.args[0];
    // On any error the value is empty: no partial list comes back.
    EXPECT_TRUE(got.value.empty()) << c.args[0];
  }
}

// In a file, "#" starts a comment anywhere on a line, and blank lines are skipped. Leading and
// trailing blanks and a CR before the LF are trimmed.
TEST(ScanTargetsTest, FileOfTargets) {
  const std::map<std::string, std::string> files = {
      {"site.txt",
       "# printers of the second floor\n"
       "\n"
       "10.0.0.9   # the one by the door\n"
       "  printer.test\r\n"
       "10.0.0.1-10.0.0.2\n"
       "   # indented comment\n"},
      {"bad.txt", "10.0.0.1\n\n10.0.0.0/8\n"},
      {"nested.txt", "@site.txt\n"},
  };
  auto got = parse({"10.0.0.2", "@site.txt"}, files);
  ASSERT_FALSE(got.err) << got.err.Message();
  const std::vector<ScanTarget> want = {
      {"10.0.0.2", ""}, {"10.0.0.9", ""}, {"", "printer.test"}, {"10.0.0.1", ""}};
  EXPECT_EQ(got.value, want);

  EXPECT_EQ(parse({"@bad.txt"}, files).err.Message(),
            "bad.txt line 3: target \"10.0.0.0/8\": IPv4 ranges larger than /16 are not scanned");
  // A file of targets may not include another file, which rules out nesting and loops.
  EXPECT_EQ(parse({"@nested.txt"}, files).err.Message(),
            "nested.txt line 1: target \"@site.txt\": a file of targets cannot name another file");
}

TEST(ScanTargetsTest, AddressOrder) {
  const std::vector<std::string> sorted = {"10.0.0.2",    "10.0.0.10",    "192.0.2.1",
                                           "2001:db8::2", "2001:db8::10", "2001:db8::1:0",
                                           "alpha.test",  "printer.test"};
  std::vector<std::string> v = sorted;
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(v.begin(), v.end(), rng);
    std::sort(v.begin(), v.end(), AddressLess);
    EXPECT_EQ(v, sorted);
  }
}

TEST(ScanMethodsTest, Lists) {
  // An empty list and "all" both give every method in the canonical order ipp, 9100, snmp.
  EXPECT_EQ(ParseScanMethods("").value.Names(), (std::vector<std::string>{"ipp", "9100", "snmp"}));
  EXPECT_EQ(ParseScanMethods("all").value.Names(),
            (std::vector<std::string>{"ipp", "9100", "snmp"}));
  // Blanks around names are trimmed, and the result follows the canonical order, not the input
  // order.
  EXPECT_EQ(ParseScanMethods(" snmp, ipp ").value.Names(),
            (std::vector<std::string>{"ipp", "snmp"}));
  EXPECT_EQ(ParseScanMethods("ipp,lpd").err.Message(), "unsupported method: lpd");
}

// ---- outputs ----------------------------------------------------------------------------------

PingCheckResult check(std::string address, std::string method, bool ok, Info info = {}) {
  // Builds one check record; a failed check gets a fixed refusal text as its error.
  PingCheckResult r;
  r.IPAddress = std::move(address);
  r.Method = std::move(method);
  r.Status = std::string(ok ? kStatusSuccess : kStatusFailed);
  if (!ok) r.Error = "dial tcp: connect: Connection refused";
  // A printer entry, keyed by an ipp URI on port 631, is added only when the info carries a make
  // and model, a state, or accepts jobs. A default Info adds none.
  if (!info.MakeModel.empty() || !info.PrinterState.empty() || info.AcceptingJobs) {
    r.Printers["ipp://" + r.IPAddress + ":631/ipp/print"] = std::make_shared<Info>(info);
  }
  return r;
}

// Printers and misses are given out of order on purpose, so the tests can see FinishReport sort
// them and fill in Counts.
ScanReport sampleReport(bool toner) {
  ScanReport rep;
  rep.Settings.Toner = toner;
  rep.Counts.Addresses = 254;
  rep.Counts.Scanned = 254;
  ScanPrinter a;
  a.Address = "10.0.0.10";
  a.HostName = "laser.test";
  Info ia;
  ia.MakeModel = "Acme \"Laser\", 9000";
  ia.PrinterState = "idle";
  ia.AcceptingJobs = true;
  a.Checks = {check(a.Address, "IPP", true, ia), check(a.Address, "9100", true),
              check(a.Address, "SNMP", false)};
  a.MakeModel = ia.MakeModel;
  a.State = "idle";
  a.LowestToner = 7;
  ScanPrinter b;
  b.Address = "10.0.0.9";
  Info ib;
  ib.MakeModel = "Zebra";
  ib.PrinterState = "stopped";
  b.Checks = {check(b.Address, "IPP", true, ib), check(b.Address, "9100", false)};
  b.MakeModel = "Zebra";
  b.State = "stopped";
  rep.Printers = {a, b};
  rep.Misses = {{"10.0.0.3", "", "SNMP without the Printer MIB", false},
                {"10.0.0.2", "", "", false},
                {"", "gone.test", "lookup gone.test: no such host", false},
                {"10.0.0.4", "", "not checked: this tool ran out of file descriptors", true}};
  FinishReport(rep);
  return rep;
}

TEST(ScanOutputTest, CountsAndOrder) {
  ScanReport rep = sampleReport(false);
  ASSERT_EQ(rep.Printers.size(), 2u);
  EXPECT_EQ(rep.Printers[0].Address, "10.0.0.9");
  EXPECT_EQ(rep.Misses[0].Address, "10.0.0.2");
  EXPECT_EQ(rep.Misses.back().HostName, "gone.test");
  EXPECT_EQ(rep.Counts.Printers, 2);
  EXPECT_EQ(rep.Counts.ReadyForIPP, 1);  // the stopped one is not
  // Empty counts the three misses without the not-checked flag; the flagged one goes to
  // NotChecked.
  EXPECT_EQ(rep.Counts.Empty, 3);
  EXPECT_EQ(rep.Counts.NotChecked, 1);
  EXPECT_EQ(ScanCountsLine(rep), "254 addresses, 2 printers, 1 ready for IPP, 1 not checked");
  rep.Interrupted = true;
  // With Interrupted set, the first clause reports scanned against total addresses instead of the
  // total alone.
  rep.Counts.Scanned = 130;
  EXPECT_EQ(ScanCountsLine(rep),
            "130 of 254 addresses scanned, 2 printers, 1 ready for IPP, 1 not checked");

  // A printer that takes no jobs is not ready either, nor one whose IPP check failed.
  ScanPrinter p;
  Info refusing;
  refusing.AcceptingJobs = false;
  // The IPP check succeeded here, but the printer's info does not accept jobs.
  p.Checks = {check("10.0.0.1", "IPP", true, refusing)};
  EXPECT_FALSE(p.ReadyForIPP());
  p.Checks = {check("10.0.0.1", "IPP", false)};
  EXPECT_FALSE(p.ReadyForIPP());
}

// Columns are padded to their widest cell plus two blanks. A missing host name, check or toner
// level shows as "-". The TONER column appears only when Settings.Toner is set.
TEST(ScanOutputTest, Text) {
  ScanReport rep = sampleReport(true);
  EXPECT_EQ(ScanText(rep),
            "ADDRESS    HOST NAME   MAKE AND MODEL      IPP  9100  SNMP  STATE    TONER\n"
            "10.0.0.9   -           Zebra               OK   FAIL  -     stopped  -\n"
            "10.0.0.10  laser.test  Acme \"Laser\", 9000  OK   OK    FAIL  idle     7%\n"
            "\n"
            "Not checked:\n"
            "  10.0.0.4: not checked: this tool ran out of file descriptors\n"
            "\n"
            "254 addresses, 2 printers, 1 ready for IPP, 1 not checked\n");
  // ListMisses adds the "No printer at" list, with ": note" only where a note exists. The "Not
  // checked" list is printed either way.
  rep.ListMisses = true;
  rep.Settings.Toner = false;
  EXPECT_EQ(ScanText(rep),
            "ADDRESS    HOST NAME   MAKE AND MODEL      IPP  9100  SNMP  STATE\n"
            "10.0.0.9   -           Zebra               OK   FAIL  -     stopped\n"
            "10.0.0.10  laser.test  Acme \"Laser\", 9000  OK   OK    FAIL  idle\n"
            "\n"
            "No printer at:\n"
            "  10.0.0.2\n"
            "  10.0.0.3: SNMP without the Printer MIB\n"
            "  gone.test: lookup gone.test: no such host\n"
            "\n"
            "Not checked:\n"
            "  10.0.0.4: not checked: this tool ran out of file descriptors\n"
            "\n"
            "254 addresses, 2 printers, 1 ready for IPP, 1 not checked\n");
  ScanReport none;
  none.Counts.Addresses = 1;
  none.Counts.Scanned = 1;
  // With no printers the table is replaced by one line. The counts use the singular "address" for
  // 1 and leave out the not-checked clause when it is zero.
  EXPECT_EQ(ScanText(none), "No printers found.\n\n1 address, 0 printers, 0 ready for IPP\n");
}

// A field is quoted when it holds a comma, a quote, CR or LF, and inner quotes are doubled. A
// leading =, +, -, @ or tab gets an apostrophe prefix, quoted as well when the field also needs
// quoting. A lone "-" is left as is.
TEST(ScanOutputTest, CsvQuoting) {
  const std::pair<std::string, std::string> fields[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"  spaces  ", "  spaces  "},
      // A device's text that a spreadsheet would run stays text; the table's own "-" stays.
      {"=HYPERLINK(\"http://x.test\")", "\"'=HYPERLINK(\"\"http://x.test\"\")\""},
      {"+1", "'+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"-", "-"},
      {"a=b", "a=b"},
  };
  for (const auto& [in, want] : fields) EXPECT_EQ(CsvField(in), want) << in;

  // Rows end in CRLF. Missing host names and toner levels are empty rather than "-", but a method
  // never checked still shows "-". The toner level is a bare number.
  EXPECT_EQ(ScanCSV(sampleReport(true)),
            "address,hostName,makeModel,ipp,9100,snmp,state,lowestToner\r\n"
            "10.0.0.9,,Zebra,OK,FAIL,-,stopped,\r\n"
            "10.0.0.10,laser.test,\"Acme \"\"Laser\"\", 9000\",OK,OK,FAIL,idle,7\r\n");
}

TEST(ScanOutputTest, JsonHoldsTheCheckRecords) {
  ScanReport rep = sampleReport(false);
  Result<std::string> got = ScanJSON(rep);
  ASSERT_FALSE(got.err);
  const std::string& j = got.value;
  // The JSON is indented by two blanks per level and opens with the settings object.
  EXPECT_EQ(j.find("{\n  \"settings\": {"), 0u) << j;
  EXPECT_NE(j.find("\"counts\": {\n    \"addresses\": 254,"), std::string::npos) << j;
  // Each printer carries its full check records, ipAddress and method among them.
  EXPECT_NE(j.find("\"checks\": [\n        {\n          \"ipAddress\": \"10.0.0.9\",\n"
                   "          \"method\": \"IPP\","),
            std::string::npos)
      << j;
  // The "empty" array of misses is emitted only when ListMisses is set.
  EXPECT_EQ(j.find("\"empty\": ["), std::string::npos);  // misses only with -v
  rep.ListMisses = true;
  EXPECT_NE(ScanJSON(rep).value.find("\"empty\": [\n    {\n      \"address\": \"10.0.0.2\""),
            std::string::npos);
}

TEST(ScanOutputTest, LowestToner) {
  auto supply = [](std::string type, int64_t cap, int64_t level) {
    snmpcollector::Supply s;
    s.Type = std::move(type);
    s.Capacity = cap;
    s.Level = level;
    return s;
  };
  // Only toner and ink supplies count, waste toner included, and opc does not. Each gives level ×
  // 100 / capacity: 80, then 300 × 100 / 2000 = 15, then 2, so the lowest is 2.
  EXPECT_EQ(LowestTonerPercent({supply("toner", 100, 80), supply("tonerCartridge", 2000, 300),
                                supply("wasteToner", 100, 2)}),
            2);
  EXPECT_EQ(LowestTonerPercent({supply("toner", 100, 80), supply("opc", 100, 1)}), 80);
  EXPECT_EQ(LowestTonerPercent({supply("inkCartridge", 50, 50)}), 100);
  // Unknown (-2), some remaining (-3), no capacity: no level to tell.
  EXPECT_EQ(LowestTonerPercent(
                {supply("toner", 100, -3), supply("toner", -2, 40), supply("toner", 0, 5)}),
            std::nullopt);
  // With no supply giving a usable level, the result is nullopt rather than 0.
  EXPECT_EQ(LowestTonerPercent({}), std::nullopt);
}

// ---- the scan over fake probes ---------------------------------------------------------------

// Probes that answer from a table of addresses: "p" a printer on every method, "9" only 9100,
// "n" SNMP without the Printer MIB, "x" our own descriptor limit, "z" SNMP and our own limit at
// 9100; anything else is silent after
// a short wait. They record how many addresses are in flight, and SNMP requests per address.
struct FakeNet {
  // Maps an address to its kind letter; addresses absent from the map are silent.
  std::map<std::string, char> kind;
  // in_flight counts snmpPrinter discovery calls running at once; max_in_flight keeps the peak.
  std::atomic<int> in_flight{0}, max_in_flight{0};
  std::mutex mu;
  // Per-address count of calls in progress that talk SNMP: discovery, the SNMP check and the toner
  // read.
  std::map<std::string, int> snmp_active;  // guarded by mu
  std::map<std::string, int> discovery;    // per address, guarded by mu
  std::map<std::string, int> snmp_checks;  // per address, guarded by mu
  bool snmp_overlap = false;               // guarded by mu
  // How long a silent address blocks its discovery call unless the context ends first.
  std::chrono::milliseconds wait{50};

  char kindOf(const std::string& a) {
    auto it = kind.find(a);
    return it == kind.end() ? ' ' : it->second;
  }
  void snmpBegin(const std::string& a) {
    std::lock_guard lk(mu);
    // A second SNMP call to the same address while one is running sets the overlap flag, which
    // FindsChecksAndBounds requires to stay false.
    if (++snmp_active[a] > 1) snmp_overlap = true;
  }
  void snmpEnd(const std::string& a) {
    std::lock_guard lk(mu);
    --snmp_active[a];
  }

  ScanProbes probes() {
    ScanProbes p;
    p.snmpPrinter = [this](const Context& ctx, const std::string& a, const std::string&,
                           Clock::duration) {
      const int now = ++in_flight;
      int seen = max_in_flight.load();
      // Raises the peak to now unless another thread already stored a higher value. On failure
      // compare_exchange_weak reloads seen, so a spurious failure just retries.
      while (now > seen && !max_in_flight.compare_exchange_weak(seen, now)) {
      }
      {
        std::lock_guard lk(mu);
        ++discovery[a];
      }
      snmpBegin(a);
      const char k = kindOf(a);
      // A silent address holds its worker. InterruptKeepsWhatFinished relies on cancellation
      // ending this wait long before a 10 s wait.
      if (k == ' ') ctx.WaitFor(wait);
      snmpEnd(a);
      --in_flight;
      // Kind 'z' is found at discovery, while tcpOpen reports its 9100 port as not checked.
      if (k == 'p' || k == 'z') return Probe{ProbeOutcome::kFound, "", ""};
      if (k == 'n') return Probe{ProbeOutcome::kNothing, "SNMP without the Printer MIB", ""};
      if (k == 'x') return Probe{ProbeOutcome::kNotChecked, "not checked: out of descriptors", ""};
      // A default Probe is how a silent address answers.
      return Probe{};
    };
    // Kind 'p' is open on every port and '9' only on 9100; everything else looks closed.
    p.tcpOpen = [this](const Context&, const std::string& a, uint16_t port, Clock::duration) {
      const char k = kindOf(a);
      if (k == 'p' || (k == '9' && port == 9100)) return Probe{ProbeOutcome::kFound, "", ""};
      if (k == 'z' && port == 9100) return Probe{ProbeOutcome::kNotChecked, "not checked", ""};
      return Probe{};
    };
    // Every check made by ok succeeds, with a make and model of "Acme <address>", state "idle" and
    // the final field true. That is why every found printer counts as ready for IPP.
    auto ok = [](std::string method) {
      return [method](const Context&, const std::string& a) -> Result<PingCheckResult> {
        return {check(a, method, true, Info{"Acme " + a, {}, {}, {}, "", {}, "idle", {}, true}),
                {}};
      };
    };
    p.checks.ipp = ok("IPP");
    p.checks.raw9100 = ok("9100");
    // Counts SNMP checks per address and brackets a 1 ms sleep with the SNMP markers, so an
    // overlap with a toner read would be caught. It succeeds only for kind 'p'.
    p.checks.snmp = [this](const Context&, const std::string& a) -> Result<PingCheckResult> {
      {
        std::lock_guard lk(mu);
        ++snmp_checks[a];
      }
      snmpBegin(a);
      std::this_thread::sleep_for(1ms);
      snmpEnd(a);
      return {check(a, "SNMP", kindOf(a) == 'p'), {}};
    };
    // Every toner read returns one supply at 42 of 100, which yields LowestToner 42.
    p.toner = [this](const Context&, const std::string& a, const std::string&, Clock::duration) {
      snmpBegin(a);
      std::this_thread::sleep_for(1ms);
      snmpEnd(a);
      snmpcollector::Supply s;
      s.Type = "toner";
      s.Capacity = 100;
      s.Level = 42;
      return Result<snmpcollector::PrinterSupplies>{{a, {s}}, {}};
    };
    p.lookupHost = [](const Context&, std::string_view name) -> Result<std::vector<std::string>> {
      if (name == "printer.test") return {{"10.0.0.30"}, {}};
      return {{}, Error::New("lookup " + std::string(name) + ": no such host", ErrorKind::kDNS)};
    };
    p.lookupAddr = [](const Context&, std::string_view a) -> Result<std::vector<std::string>> {
      if (a == "10.0.0.7") return {{"seven.test."}, {}};
      return {{}, Error::New("no name")};
    };
    // Every socket reservation succeeds, so the requested worker count stands.
    p.reserveSockets = [](size_t) { return true; };
    return p;
  }
};

std::vector<ScanTarget> targets(std::vector<std::string> args) {
  auto got = parse(args);
  // A parse failure marks the test failed but lets it go on with an empty list.
  EXPECT_FALSE(got.err) << got.err.Message();
  return got.value;
}

TEST(ScanRunTest, FindsChecksAndBounds) {
  FakeNet net;
  net.kind = {{"10.0.0.7", 'p'},  {"10.0.0.3", '9'},  {"10.0.0.40", 'n'},
              {"10.0.0.30", 'p'}, {"10.0.0.12", 'x'}, {"10.0.0.44", 'z'}};
  ScanOptions opt;
  opt.workers = 4;
  opt.toner = true;
  std::vector<size_t> progress;
  ScanReport rep = Scan(Background(), targets({"10.0.0.1-10.0.0.48", "printer.test", "nx.test"}),
                        opt, net.probes(), [&](size_t done, size_t total, size_t) {
                          EXPECT_EQ(total, 49u);  // 10.0.0.30 is printer.test
                          progress.push_back(done);
                        });
  EXPECT_LE(net.max_in_flight.load(), 4);
  // Four workers stay busy at once, because the silent addresses block long enough to overlap.
  EXPECT_EQ(net.max_in_flight.load(), 4);  // the silent addresses overlap
  EXPECT_FALSE(net.snmp_overlap) << "two SNMP requests in flight to one address";
  for (const auto& [a, n] : net.discovery) EXPECT_EQ(n, 1) << a;
  ASSERT_EQ(progress.size(), 48u);  // the name that did not resolve is done before
  EXPECT_EQ(progress.back(), 49u);

  EXPECT_FALSE(rep.Interrupted);
  EXPECT_EQ(rep.Settings.WorkersUsed, 4);
  ASSERT_EQ(rep.Printers.size(), 4u);
  EXPECT_EQ(rep.Printers[0].Address, "10.0.0.3");
  EXPECT_EQ(rep.Printers[0].Found, (std::vector<std::string>{"9100"}));
  // Kind '9' found nothing over SNMP at discovery, so no toner reading is possible.
  EXPECT_EQ(rep.Printers[0].TonerError, "no SNMP answer with the Printer MIB");
  // Its SNMP agent said nothing at discovery: the check's record comes from that, unasked.
  EXPECT_EQ(rep.Printers[0].MethodStatus("SNMP"), "FAIL");
  EXPECT_EQ(net.snmp_checks.count("10.0.0.3"), 0u);
  EXPECT_EQ(net.snmp_checks["10.0.0.7"], 1);
  EXPECT_EQ(rep.Printers[1].Address, "10.0.0.7");
  EXPECT_EQ(rep.Printers[1].HostName, "seven.test");
  // Found lists the methods in discovery order, with ports named by number.
  EXPECT_EQ(rep.Printers[1].Found, (std::vector<std::string>{"snmp", "9100", "631"}));
  EXPECT_EQ(rep.Printers[1].MakeModel, "Acme 10.0.0.7");
  EXPECT_EQ(rep.Printers[1].LowestToner, 42);
  ASSERT_EQ(rep.Printers[1].Checks.size(), 3u);
  EXPECT_EQ(rep.Printers[1].Checks[0].Method, "IPP");
  EXPECT_EQ(rep.Printers[1].Checks[2].Method, "SNMP");
  EXPECT_EQ(rep.Printers[2].Address, "10.0.0.30");
  EXPECT_EQ(rep.Printers[2].HostName, "printer.test");
  // Our own limit at discovery said nothing about its 9100 port: the check asked for itself.
  EXPECT_EQ(rep.Printers[3].Address, "10.0.0.44");
  EXPECT_EQ(rep.Printers[3].MethodStatus("9100"), "OK");

  EXPECT_EQ(rep.Counts.Addresses, 49);
  EXPECT_EQ(rep.Counts.Scanned, 49);
  EXPECT_EQ(rep.Counts.Printers, 4);
  EXPECT_EQ(rep.Counts.ReadyForIPP, 4);
  EXPECT_EQ(rep.Counts.NotChecked, 1);
  EXPECT_EQ(rep.Counts.Empty, 44);
  EXPECT_EQ(rep.Misses.back().HostName, "nx.test");
  EXPECT_EQ(rep.Misses.back().Note, "lookup nx.test: no such host");
}

TEST(ScanRunTest, MethodsLimitTheProbesAndChecks) {
  FakeNet net;
  net.kind = {{"10.0.0.1", 'p'}, {"10.0.0.2", '9'}};
  ScanOptions opt;
  opt.methods = ParseScanMethods("ipp").value;
  ScanReport rep = Scan(Background(), targets({"10.0.0.1-10.0.0.2"}), opt, net.probes());
  // With only ipp selected, discovery never calls the SNMP probe.
  EXPECT_TRUE(net.discovery.empty());  // no SNMP at all
  ASSERT_EQ(rep.Printers.size(), 1u);  // 9100 alone was not asked about
  EXPECT_EQ(rep.Printers[0].Found, (std::vector<std::string>{"631"}));
  ASSERT_EQ(rep.Printers[0].Checks.size(), 1u);
  EXPECT_EQ(rep.Printers[0].MethodStatus("IPP"), "OK");
  EXPECT_EQ(rep.Printers[0].MethodStatus("SNMP"), "-");
}

TEST(ScanRunTest, FewerWorkersWhenTheDescriptorsAreShort) {
  FakeNet net;
  net.wait = 5ms;
  ScanProbes probes = net.probes();
  // Reservations succeed only up to 40 sockets, so Scan cuts the worker count.
  probes.reserveSockets = [](size_t n) { return n <= 40; };
  ScanOptions opt;
  opt.workers = 64;
  ScanReport rep = Scan(Background(), targets({"10.0.0.0/24"}), opt, probes);
  // Workers keeps the requested count, while WorkersUsed records the 8 that Scan settled on.
  EXPECT_EQ(rep.Settings.Workers, 64);
  EXPECT_EQ(rep.Settings.WorkersUsed, 8);
  EXPECT_LE(net.max_in_flight.load(), 8);
  // The kind table is empty, so all 254 addresses are silent; the 5 ms wait keeps that quick.
  EXPECT_EQ(rep.Counts.Empty, 254);
}

TEST(ScanRunTest, InterruptKeepsWhatFinished) {
  FakeNet net;
  net.kind = {{"10.0.0.2", 'p'}};
  // With a 10 s wait, the elapsed-time check below proves that the cancel cut the waits short.
  net.wait = 10s;  // silent addresses wait for the interrupt
  auto [ctx, cancel] = WithCancel(Background());
  ScanOptions opt;
  opt.workers = 2;
  const auto start = Clock::now();
  // The interrupt comes once the printer is done; the other worker waits at a silent address.
  ScanReport rep = Scan(ctx, targets({"10.0.0.2", "10.0.0.5", "10.0.0.6", "10.0.0.7"}), opt,
                        net.probes(), [&cancel](size_t, size_t, size_t found) {
                          // The progress callback's third argument is the printers found so far;
                          // cancelling on the first one interrupts the scan mid-run.
                          if (found == 1) cancel();
                        });
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_TRUE(rep.Interrupted);
  EXPECT_EQ(rep.Counts.Addresses, 4);
  // Only the finished printer counts as scanned. The silent addresses cut short count neither as
  // printers nor as misses.
  EXPECT_EQ(rep.Counts.Scanned, 1);
  ASSERT_EQ(rep.Printers.size(), 1u);
  EXPECT_EQ(rep.Printers[0].Address, "10.0.0.2");
  EXPECT_TRUE(rep.Misses.empty());  // the addresses cut short are neither
}

}  // namespace
}  // namespace cv::printers
