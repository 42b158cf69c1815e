/*
 * Turns target arguments (addresses, CIDR ranges, dash ranges, host names and @files of them) into
 * a de-duplicated list capped at kScanMaxAddresses, scans each address for a printer, and renders
 * the report as text, JSON or CSV. Scan resolves names, merges targets that reach the same
 * address, then runs scanOne on a bounded pool of tasks. In scanOne, quick probes (an SNMP
 * get-next and TCP connects to 9100 and 631) decide whether an address holds a printer, and only
 * then does checkPrinter run the full checks, the reverse lookup and the toner reading. All
 * network access goes through the ScanProbes function table, which DefaultScanProbes fills.
 * Results are gathered under one mutex, and FinishReport sorts them and derives the counts the
 * outputs print.
 */
#include "printers/scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "base/cvlog.h"
#include "base/iptext.h"
#include "base/strfmt.h"
#include "base/task.h"
#include "base/taskgroup.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/lookup.h"
#include "platform/tcp.h"
#include "snmp/client.h"

namespace cv::printers {

namespace {

// ---- addresses as numbers -------------------------------------------------------------------

// An address as a 128-bit number (IPv4 in the low 32 bits).
struct Num {
  // Compared first in numLess, so every IPv4 address orders before every IPv6 one.
  bool v4 = true;
  uint64_t hi = 0, lo = 0;
};

std::optional<Num> toNum(const iptext::IpText& ip) {
  Num n;
  n.v4 = ip.is_v4;
  if (ip.is_v4) {
    for (int i = 0; i < 4; ++i) n.lo = (n.lo << 8) | ip.bytes[static_cast<size_t>(i)];
    return n;
  }
  for (size_t i = 0; i < 8; ++i) n.hi = (n.hi << 8) | ip.bytes[i];
  for (size_t i = 8; i < 16; ++i) n.lo = (n.lo << 8) | ip.bytes[i];
  return n;
}

// Inverse of toNum: unpacks the halves back into bytes most significant first and lets iptext
// format them, so the text is the formatter's form, not what the user typed.
std::string numText(const Num& n) {
  if (n.v4) {
    const std::array<uint8_t, 4> b = {static_cast<uint8_t>(n.lo >> 24),
                                      static_cast<uint8_t>(n.lo >> 16),
                                      static_cast<uint8_t>(n.lo >> 8), static_cast<uint8_t>(n.lo)};
    return iptext::FormatIPv4(b);
  }
  std::array<uint8_t, 16> b{};
  for (size_t i = 0; i < 8; ++i) {
    b[i] = static_cast<uint8_t>(n.hi >> (56 - 8 * i));
    b[8 + i] = static_cast<uint8_t>(n.lo >> (56 - 8 * i));
  }
  return iptext::FormatIPv6(b);
}

// Orders by family first, then as an unsigned 128-bit number, hi before lo.
bool numLess(const Num& a, const Num& b) {
  if (a.v4 != b.v4) return a.v4;
  return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
}

// A 128-bit add: when lo wraps below its old value the carry goes into hi, so lo
// 0xFFFFFFFFFFFFFFFF plus 1 gives lo 0 and hi + 1.
Num plus(Num n, uint64_t k) {
  const uint64_t lo = n.lo + k;
  if (lo < n.lo) ++n.hi;
  n.lo = lo;
  return n;
}

// last - first, or nothing when it is kScanMaxAddresses or more (first <= last).
std::optional<uint64_t> span(const Num& first, const Num& last) {
  // Both ends share the high half, so the span is a plain subtraction.
  if (last.hi == first.hi) {
    const uint64_t d = last.lo - first.lo;
    if (d >= kScanMaxAddresses) return std::nullopt;
    return d;
  }
  // Otherwise the range may cross exactly one hi boundary; a larger gap in hi is at least 2^64
  // addresses.
  if (last.hi != first.hi + 1) return std::nullopt;
  // Modular arithmetic gives last.lo + (2^64 - first.lo); for example, first.lo 0xFFFFFFFFFFFFFFFE
  // and last.lo 1 give d = 3, which is four addresses.
  const uint64_t d = last.lo + (~first.lo) + 1;  // wraps as intended
  // When last.lo is not below first.lo, d wraps down to last.lo - first.lo, so last.lo, which is
  // the part of the span past the boundary, is tested as well.
  if (last.lo >= kScanMaxAddresses || d >= kScanMaxAddresses) return std::nullopt;
  return d;
}

// An address literal without a zone, or the reason it is not one (empty when no address at all).
struct Parsed {
  std::optional<Num> num;
  std::string why;
};
// An empty Parsed (no num, no reason) means the text is no address at all, which lets parseOne go
// on to try a range or a host name; a non-empty why rejects an address literal.
Parsed parseAddress(std::string_view text) {
  std::optional<iptext::IpText> ip = iptext::ParseIpText(text);
  if (!ip) return {};
  if (!ip->zone.empty()) return {std::nullopt, "an address with a zone is not scanned"};
  // An IPv4-mapped IPv6 address is formatted and parsed again, and its Num is built from that
  // second parse.
  if (!ip->is_v4 && iptext::IsIPv4Mapped(ip->bytes)) {
    ip = iptext::ParseIpText(iptext::FormatIpText(*ip));
    if (!ip) return {};
  }
  return {toNum(*ip), ""};
}

// Collects targets once each, within kScanMaxAddresses.
class TargetSink {
 public:
  // Duplicates are dropped quietly and never count toward the limit; names are keyed lower-cased
  // with a "name " prefix, which no address literal has. The limit is only tested for a new key.
  Error Add(ScanTarget t) {
    const std::string key = t.address.empty() ? "name " + text::Lower(t.name) : t.address;
    if (!seen_.insert(key).second) return {};
    if (out_.size() >= kScanMaxAddresses) {
      return Error::New(fmt::format(
          "the targets hold more than {} addresses, the most one scan takes", kScanMaxAddresses));
    }
    out_.push_back(std::move(t));
    return {};
  }
  // first..last inclusive, `count` = last - first + 1 addresses.
  Error AddRange(const Num& first, uint64_t count) {
    // Stops at the first error; targets added before it stay in the sink. A count of 0 adds
    // nothing.
    for (uint64_t k = 0; k < count; ++k) {
      if (Error e = Add({numText(plus(first, k)), ""})) return e;
    }
    return {};
  }
  // Leaves out_ moved-from; ParseScanTargets calls it once, at the end.
  std::vector<ScanTarget> Take() { return std::move(out_); }

 private:
  // Keys of every target seen, including those dropped as duplicates.
  std::set<std::string> seen_;
  std::vector<ScanTarget> out_;
};

// One target that is no file; the reason it cannot be scanned otherwise (without the target's
// name, which the caller adds).
std::string parseOne(std::string_view t, TargetSink& sink, Error& sinkErr) {
  // A slash means CIDR: the part before it must be an address literal, and the prefix must be one
  // to three decimal digits, no more than the family's width.
  if (size_t slash = t.find('/'); slash != std::string_view::npos) {
    const Parsed base = parseAddress(t.substr(0, slash));
    if (!base.num) return base.why.empty() ? "not an address range in CIDR form" : base.why;
    const std::string_view bits_text = t.substr(slash + 1);
    const int max_bits = base.num->v4 ? 32 : 128;
    int bits = 0;
    if (bits_text.empty() || bits_text.size() > 3) return "invalid prefix length";
    for (char c : bits_text) {
      if (c < '0' || c > '9') return "invalid prefix length";
      bits = bits * 10 + (c - '0');
    }
    if (bits > max_bits) return "invalid prefix length";
    // The /16 and /112 floors cap a range at 65536 addresses, so size fits in lo and the shift
    // stays below 64.
    if (base.num->v4 && bits < 16) return "IPv4 ranges larger than /16 are not scanned";
    if (!base.num->v4 && bits < 112) return "IPv6 ranges larger than /112 are not scanned";
    const int host_bits = max_bits - bits;
    const uint64_t size = uint64_t{1} << host_bits;
    Num first = *base.num;
    first.lo &= ~(size - 1);
    uint64_t count = size;
    // An IPv4 subnet's first and last addresses name the network and its broadcast, except in
    // /31 and /32 (RFC 3021).
    if (first.v4 && host_bits >= 2) {
      // Example: /24 gives size 256, and the start moves from .0 to .1 with count 254, so .1 to
      // .254 are added; /31 keeps its 2 addresses and /32 its 1.
      first = plus(first, 1);
      count -= 2;
    }
    // Sink errors leave through sinkErr so the caller returns them without the target prefix; the
    // empty return means the text itself parsed.
    sinkErr = sink.AddRange(first, count);
    return {};
  }
  // A dash makes a range only when a side parses as an address or gives a reason; host names may
  // hold dashes, so "print-01" falls through to the host-name test.
  if (size_t dash = t.find('-'); dash != std::string_view::npos) {
    const Parsed a = parseAddress(t.substr(0, dash));
    const Parsed b = parseAddress(t.substr(dash + 1));
    if (a.num || b.num) {
      if (!a.num || !b.num) {
        return !a.why.empty() ? a.why : !b.why.empty() ? b.why : "not a range of two addresses";
      }
      if (a.num->v4 != b.num->v4) return "the first and the last address are of different families";
      if (numLess(*b.num, *a.num)) return "the first address is above the last";
      std::optional<uint64_t> d = span(*a.num, *b.num);
      if (!d) return fmt::format("the range holds more than {} addresses", kScanMaxAddresses);
      sinkErr = sink.AddRange(*a.num, *d + 1);
      return {};
    }
    // Neither side is an address, but one side is a rejected literal such as one with a zone, and
    // that reason is returned.
    if (!a.why.empty() || !b.why.empty()) return !a.why.empty() ? a.why : b.why;
  }
  const Parsed one = parseAddress(t);
  if (one.num) {
    sinkErr = sink.Add({numText(*one.num), ""});
    return {};
  }
  if (!one.why.empty()) return one.why;
  // Underscores are allowed; the trailing dot of a fully qualified name is dropped, so "host." and
  // "host" share one sink key.
  if (iptext::IsHostName(t, /*underscores=*/true)) {
    std::string name(t);
    if (name.back() == '.') name.pop_back();
    sinkErr = sink.Add({"", std::move(name)});
    return {};
  }
  return "not an address, a range or a host name";
}

// ---- one address ------------------------------------------------------------------------------

constexpr std::string_view kOwnLimit = "not checked: this tool ran out of file descriptors";

// IPv6 literals contain colons and need brackets before the port, as in [fe80::1]:9100.
std::string hostPort(const std::string& address, uint16_t port) {
  if (address.find(':') != std::string::npos) return fmt::format("[{}]:{}", address, port);
  return fmt::format("{}:{}", address, port);
}

// Normalises a check's record: one without Method counts as a check that never ran and gets the
// address and method, an empty Status becomes failed, and a failure without its own error text
// takes the returned error's message.
PingCheckResult runCheck(const PingFunc& fn, const Context& ctx, const std::string& address,
                         std::string_view method) {
  Result<PingCheckResult> r = fn(ctx, address);
  PingCheckResult rec = std::move(r.value);
  if (rec.Method.empty()) {  // no record came back: the check could not run
    rec.IPAddress = address;
    rec.Method = std::string(method);
  }
  if (rec.Status.empty()) rec.Status = std::string(kStatusFailed);
  if (rec.Status != kStatusSuccess && rec.Error.empty() && r.err) rec.Error = r.err.Message();
  return rec;
}

// The first non-null Info in the check's Printers that satisfies has, in the container's iteration
// order, or nullptr.
const Info* firstInfo(const PingCheckResult& r, bool (*has)(const Info&)) {
  for (const auto& [uri, info] : r.Printers) {
    if (info && has(*info)) return info.get();
  }
  return nullptr;
}

// What discovery saw of an address: a printer, or a miss.
struct Outcome {
  // Set by checkPrinter; scanOne leaves it empty and fills miss instead.
  std::optional<ScanPrinter> printer;
  ScanMiss miss;
};

// Runs only after some discovery probe found something. The IPP check, the 9100 check and an
// SNMP-then-toner task run side by side under one kScanPrinterDeadline, while this thread does the
// reverse lookup.
Outcome checkPrinter(const Context& ctx, const std::string& address, const std::string& name,
                     std::vector<std::string> found, const Probe& snmp_probe,
                     const Probe& probe9100, const ScanOptions& options, const ScanProbes& probes) {
  // Toner is read only when the discovery SNMP probe saw the Printer MIB, even if the SNMP check
  // itself was not asked for.
  const bool snmp_found = snmp_probe.outcome == ProbeOutcome::kFound;
  // The record of a check that discovery already saw fail.
  auto failed = [&address](std::string_view method, const Probe& probe) {
    PingCheckResult r;
    r.IPAddress = address;
    r.Method = std::string(method);
    r.Status = std::string(kStatusFailed);
    r.Error = probe.error.empty() ? probe.note : probe.error;
    return r;
  };
  ScanPrinter p;
  p.Address = address;
  p.HostName = name;
  p.Found = std::move(found);
  // Named, not a structured binding: the tasks below capture it, which clang 14 cannot do.
  const std::pair<Context, CancelFunc> printer_deadline = WithTimeout(ctx, kScanPrinterDeadline);
  const Context& pctx = printer_deadline.first;
  const CancelFunc& cancel = printer_deadline.second;
  std::optional<PingCheckResult> ipp, raw, snmp;
  {
    TaskGroup tasks;
    if (options.methods.ipp) {
      tasks.StartOrRunHere([&] { ipp = runCheck(probes.checks.ipp, pctx, address, "IPP"); });
    }
    // Our own limit at discovery told nothing about the port: the check asks for itself.
    if (options.methods.raw9100 && probe9100.outcome == ProbeOutcome::kNothing) {
      // kNothing means discovery already tried the port and failed, so that failure is copied
      // without connecting again; every other outcome runs the real check.
      raw = failed("9100", probe9100);
    } else if (options.methods.raw9100) {
      tasks.StartOrRunHere([&] { raw = runCheck(probes.checks.raw9100, pctx, address, "9100"); });
    }
    // The SNMP check and the toner reading one after the other: one SNMP request at a time.
    if (options.methods.snmp || options.toner) {
      tasks.StartOrRunHere([&] {
        if (options.methods.snmp) {
          snmp = snmp_probe.outcome == ProbeOutcome::kNothing
                     ? failed("SNMP", snmp_probe)
                     : runCheck(probes.checks.snmp, pctx, address, "SNMP");
        }
        if (!options.toner) return;
        if (!snmp_found) {
          p.TonerError = snmp_probe.outcome == ProbeOutcome::kNotChecked
                             ? snmp_probe.note
                             : "no SNMP answer with the Printer MIB";
          return;
        }
        Result<snmpcollector::PrinterSupplies> got =
            probes.toner(pctx, address, options.community, options.timeout);
        if (got.err) {
          // On failure Supplies and LowestToner stay unset and only TonerError is filled.
          p.TonerError = withCommunityHint(got.err, options.community).Message();
          return;
        }
        p.Supplies = std::move(got.value.Supplies);
        p.LowestToner = LowestTonerPercent(p.Supplies);
      });
    }
    // Only when no name is known yet: the first name returned is used, with its trailing dot
    // dropped, under its own timeout inside the printer deadline.
    if (p.HostName.empty() && probes.lookupAddr) {
      auto [lctx, lcancel] = WithTimeout(pctx, options.timeout);
      Result<std::vector<std::string>> names = probes.lookupAddr(lctx, address);
      lcancel();
      if (!names.err && !names.value.empty()) {
        p.HostName = names.value.front();
        if (!p.HostName.empty() && p.HostName.back() == '.') p.HostName.pop_back();
      }
    }
    // Must come before cancel and before the optionals are read, because the tasks write ipp, raw,
    // snmp and p by reference.
    tasks.Wait();
  }
  cancel();
  // Fixed order IPP, 9100, SNMP; checks that did not run stay empty and are left out.
  for (auto* r : {&ipp, &raw, &snmp}) {
    if (*r) p.Checks.push_back(std::move(**r));
  }
  // A value is never replaced once set, so IPP's model or state wins over 9100's and SNMP's.
  for (const PingCheckResult& r : p.Checks) {
    if (const Info* i = firstInfo(r, [](const Info& x) { return !x.MakeModel.empty(); });
        i != nullptr && p.MakeModel.empty()) {
      p.MakeModel = i->MakeModel;
    }
    if (const Info* i = firstInfo(r, [](const Info& x) { return !x.PrinterState.empty(); });
        i != nullptr && p.State.empty()) {
      p.State = i->PrinterState;
    }
  }
  return {std::move(p), {}};
}

// Discovery for one address: the two connects run as tasks and the SNMP probe runs on this thread.
// The address is a printer when any probe found something; otherwise the other probes' notes are
// sorted, de-duplicated and joined into one miss note.
Outcome scanOne(const Context& ctx, const ScanTarget& target, const ScanOptions& options,
                const ScanProbes& probes) {
  const std::string& address = target.address;
  // One probe per method asked for, all at once: one SNMP request, two connects.
  Probe snmp, p9100, p631;
  {
    TaskGroup tasks;
    if (options.methods.raw9100) {
      tasks.StartOrRunHere([&] { p9100 = probes.tcpOpen(ctx, address, 9100, options.timeout); });
    }
    if (options.methods.ipp) {
      tasks.StartOrRunHere([&] { p631 = probes.tcpOpen(ctx, address, 631, options.timeout); });
    }
    if (options.methods.snmp || options.toner) {
      // Also runs for toner alone, because checkPrinter reads toner only after this probe found
      // the Printer MIB.
      snmp = probes.snmpPrinter(ctx, address, options.community, options.timeout);
    }
    tasks.Wait();
  }
  std::vector<std::string> found;
  std::vector<std::string> notes;
  // A probe stopped by the descriptor limit marks the miss NotChecked, so it is reported apart
  // from addresses with no printer.
  bool not_checked = false;
  for (const auto& [probe, what] :
       {std::pair<const Probe&, std::string_view>{snmp, "snmp"}, {p9100, "9100"}, {p631, "631"}}) {
    // Found entries are named "snmp", "9100" and "631", in that order.
    if (probe.outcome == ProbeOutcome::kFound) found.emplace_back(what);
    if (probe.outcome == ProbeOutcome::kNotChecked) not_checked = true;
    if (probe.outcome != ProbeOutcome::kFound && !probe.note.empty()) notes.push_back(probe.note);
  }
  if (found.empty()) {
    std::sort(notes.begin(), notes.end());
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    return {std::nullopt, ScanMiss{address, target.name, text::Join(notes, "; "), not_checked}};
  }
  return checkPrinter(ctx, address, target.name, std::move(found), snmp, p9100, options, probes);
}

// Runs fn(i) for every i below n on at most `workers` tasks at once, each task taking the next
// index when it is done with one; no new index is taken once ctx has ended.
void forEachBounded(const Context& ctx, size_t n, size_t workers,
                    const std::function<void(size_t)>& fn) {
  // Each fetch_add hands out one index, so no index runs twice, and an index at or past n ends its
  // worker.
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (;;) {
      // Tested before an index is taken, so an index already taken still runs to its end after ctx
      // ends.
      if (ctx.Done()) return;
      const size_t i = next.fetch_add(1);
      if (i >= n) return;
      fn(i);
    }
  };
  TaskGroup group;
  size_t started = 0;
  // No more tasks than indexes: 3 indexes with 8 workers start 3 tasks.
  for (size_t w = 0; w < std::min(workers, n); ++w) {
    if (group.Start(worker)) break;  // no more threads: the ones started carry on
    ++started;
  }
  // If no task could start, this thread runs the whole loop itself.
  if (started == 0) worker();
  group.Wait();
}

// plural(1, "printer", "printers") gives "1 printer"; plural(0, ...) gives "0 printers".
std::string plural(int64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

// ---- targets ----------------------------------------------------------------------------------

Result<std::vector<ScanTarget>> ParseScanTargets(const std::vector<std::string>& args,
                                                 const ReadTargetsFileFunc& readFile) {
  // One sink covers all arguments and files, so duplicates across them are dropped and the cap
  // counts the whole list; the first bad target ends parsing with an error and no targets.
  TargetSink sink;
  auto one = [&sink](std::string_view t, const std::string& where) -> Error {
    Error sink_err;
    std::string why = parseOne(t, sink, sink_err);
    if (sink_err) return sink_err;
    if (why.empty()) return {};
    return Error::New(fmt::format("{}target {}: {}", where, strfmt::Quote(t), why));
  };
  for (const std::string& arg : args) {
    std::string_view t = text::TrimSpace(arg);
    // Arguments are trimmed first, so one holding only spaces is an empty target too.
    if (t.empty()) return {{}, Error::New("empty target")};
    if (t.front() != '@') {
      if (Error e = one(t, "")) return {{}, e};
      continue;
    }
    const std::string path(t.substr(1));
    if (path.empty()) return {{}, Error::New("target \"@\": no file named")};
    Result<std::string> content = readFile(path);
    if (content.err) {
      return {{}, Error::Wrap(fmt::format("target {}", strfmt::Quote(t)), content.err)};
    }
    size_t line_no = 0;
    // Blank and comment-only lines are counted as well, so errors name the file's real line.
    for (std::string_view line : text::Split(content.value, '\n')) {
      ++line_no;
      // A '#' starts a comment anywhere on the line; the text before it is then trimmed.
      if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
      line = text::TrimSpace(line);
      if (line.empty()) continue;
      const std::string where = fmt::format("{} line {}: ", path, line_no);
      // Files may not name other files, which rules out include loops.
      if (line.front() == '@') {
        return {{},
                Error::New(fmt::format("{}target {}: a file of targets cannot name another file",
                                       where, strfmt::Quote(line)))};
      }
      if (Error e = one(line, where)) return {{}, e};
    }
  }
  return {sink.Take(), {}};
}

bool AddressLess(std::string_view a, std::string_view b) {
  const Parsed pa = parseAddress(a), pb = parseAddress(b);
  if (pa.num && pb.num) return numLess(*pa.num, *pb.num);
  if (pa.num || pb.num) return pa.num.has_value();
  return a < b;
}

// Always in the order ipp, 9100, snmp, whatever order they were given in.
std::vector<std::string> ScanMethods::Names() const {
  std::vector<std::string> names;
  if (ipp) names.emplace_back("ipp");
  if (raw9100) names.emplace_back("9100");
  if (snmp) names.emplace_back("snmp");
  return names;
}

// Empty or "all" gives the default ScanMethods; otherwise comma-separated pieces start from all
// off and switch methods on. An "all" piece resets to the default, and any unknown piece fails the
// whole text.
Result<ScanMethods> ParseScanMethods(std::string_view text) {
  text = text::TrimSpace(text);
  if (text.empty() || text == "all") return {ScanMethods{}, {}};
  ScanMethods m{false, false, false};
  for (std::string_view piece : text::Split(text, ',')) {
    piece = text::TrimSpace(piece);
    if (piece == "ipp") {
      m.ipp = true;
    } else if (piece == "9100") {
      m.raw9100 = true;
    } else if (piece == "snmp") {
      m.snmp = true;
    } else if (piece == "all") {
      m = ScanMethods{};
    } else {
      return {{}, Error::New(fmt::format("unsupported method: {}", piece))};
    }
  }
  return {m, {}};
}

// ---- the real probes --------------------------------------------------------------------------

ScanProbes DefaultScanProbes(const std::string& community) {
  ScanProbes p;
  p.snmpPrinter = [](const Context& ctx, const std::string& address, const std::string& asked,
                     Clock::duration timeout) -> Probe {
    snmp::ClientOptions o;
    o.host = address;
    o.community = asked;
    o.timeout = timeout;
    o.retries = 0;  // an empty address gets one request
    o.ctx = ctx;
    // Running out of descriptors is this tool's own limit, not the device's answer, so it becomes
    // kNotChecked with kOwnLimit in the note.
    auto own = [](const Error& err) {
      return Probe{ProbeOutcome::kNotChecked, fmt::format("{} ({})", kOwnLimit, err.Message()),
                   err.Message()};
    };
    Result<std::shared_ptr<snmp::Client>> c = snmp::Client::Open(std::move(o));
    if (c.err) {
      if (c.err.Is(ErrorKind::kNoDescriptors)) return own(c.err);
      return {ProbeOutcome::kNothing, "SNMP: " + c.err.Message(), c.err.Message()};
    }
    // sysDescr and whatever comes first in the Printer MIB, in one get-next.
    Result<snmp::SnmpResponse> got = c.value->GetNext({".1.3.6.1.2.1.1.1", ".1.3.6.1.2.1.43"});
    if (got.err) {
      if (got.err.Is(ErrorKind::kNoDescriptors)) return own(got.err);
      const std::string error = withCommunityHint(got.err, asked).Message();
      // A timeout or an ended context leaves the note empty, so silence adds nothing to the miss
      // note.
      if (got.err.IsTimeout() || ctx.Done()) return {ProbeOutcome::kNothing, "", error};
      return {ProbeOutcome::kNothing, "SNMP: " + got.err.Message(), error};
    }
    const auto& vars = got.value.Variables;
    // Found only if the value after .43 stayed inside the Printer MIB subtree and is real data,
    // not an end-of-view or no-such marker.
    if (vars.size() >= 2 && vars[1].Name.starts_with(".1.3.6.1.2.1.43.") &&
        vars[1].Type != snmp::kEndOfMibView && vars[1].Type != snmp::kNoSuchObject &&
        vars[1].Type != snmp::kNoSuchInstance) {
      return {ProbeOutcome::kFound, "", ""};
    }
    return {ProbeOutcome::kNothing, "SNMP without the Printer MIB", std::string(kNoPrinterMib)};
  };
  p.tcpOpen = [](const Context& ctx, const std::string& address, uint16_t port,
                 Clock::duration timeout) -> Probe {
    Result<std::unique_ptr<platform::TcpConn>> conn =
        platform::DialTcp(ctx, hostPort(address, port), timeout);
    if (!conn.err) return {ProbeOutcome::kFound, "", ""};  // closed at once, nothing sent
    if (conn.err.Is(ErrorKind::kNoDescriptors)) {
      return {ProbeOutcome::kNotChecked, fmt::format("{} ({})", kOwnLimit, conn.err.Message()),
              conn.err.Message()};
    }
    // Any other dial error, refused or timed out, is kNothing with an empty note.
    return {ProbeOutcome::kNothing, "", conn.err.Message()};
  };
  p.checks = DefaultPingChecks(community);
  p.toner = [](const Context& ctx, const std::string& address, const std::string& asked,
               Clock::duration timeout) {
    // The collector's thread may finish a request after the context ends; nobody waits for it.
    return RunWithContext<snmpcollector::PrinterSupplies>(ctx, [ctx, address, asked, timeout] {
      return snmpcollector::SNMPToner(ctx, address, asked, timeout, nullptr, address);
    });
  };
  p.lookupHost = [](const Context& ctx, std::string_view name) {
    return platform::SystemHostLookup().LookupHost(ctx, name);
  };
  p.lookupAddr = [](const Context& ctx, std::string_view address) {
    return platform::SystemHostLookup().LookupAddr(ctx, address);
  };
  // Scan treats a true result as the reservation succeeding.
  p.reserveSockets = [](size_t n) { return platform::ReserveConcurrentDials(n); };
  return p;
}

// ---- the scan ---------------------------------------------------------------------------------

ScanReport Scan(const Context& ctx, const std::vector<ScanTarget>& targets,
                const ScanOptions& options, const ScanProbes& probes,
                const ScanProgressFunc& progress) {
  ScanReport report;
  report.Settings.Targets = options.targets;
  report.Settings.Methods = options.methods.Names();
  report.Settings.TimeoutSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(options.timeout).count();
  report.Settings.Workers = options.workers;
  report.Settings.Toner = options.toner;
  // options.workers is clamped to 1..kScanMaxWorkers, then to the number of targets, but never
  // below 1, even with no targets.
  size_t workers = static_cast<size_t>(std::clamp(options.workers, 1, kScanMaxWorkers));
  workers = std::max<size_t>(1, std::min(workers, targets.size()));
  // Sockets one address holds at most at once: the checks' IPP connection, 9100 connect and SNMP
  // socket, and a spare for the IPP client's second connection.
  constexpr size_t kSocketsPerAddress = 4;
  // Each worker may hold kSocketsPerAddress sockets, so 64 workers ask for 256; on refusal the
  // count halves (32, 16, ...) until a reservation succeeds or one worker is left.
  if (probes.reserveSockets) {
    while (workers > 1 && !probes.reserveSockets(workers * kSocketsPerAddress)) workers /= 2;
    // Logged only when the open-file limit, not the target count, kept workers below what was
    // asked.
    if (static_cast<int>(workers) < options.workers && workers < targets.size()) {
      cvlog::Dev("the open-file limit allows {} addresses at once", workers);
    }
  }
  report.Settings.WorkersUsed = static_cast<int64_t>(workers);

  // Host names first, each looked up once; an address given more than once (as itself or by
  // several names) is scanned once, under the first name that led to it.
  std::vector<Result<std::vector<std::string>>> resolved(targets.size());
  // Only name targets are looked up, with the same worker count and each under options.timeout;
  // other entries stay default-constructed.
  forEachBounded(ctx, targets.size(), workers, [&](size_t i) {
    if (!targets[i].address.empty()) return;
    auto [lctx, cancel] = WithTimeout(ctx, options.timeout);
    resolved[i] = probes.lookupHost(lctx, targets[i].name);
    cancel();
  });
  std::vector<ScanTarget> list;
  std::map<std::string, size_t> index;
  // Input order decides, so the first target to reach an address keeps it; a resolved name takes
  // its chosen address.
  for (size_t i = 0; i < targets.size() && !ctx.Done(); ++i) {
    ScanTarget t = targets[i];
    if (t.address.empty()) {
      const Result<std::vector<std::string>>& got = resolved[i];
      if (got.err || got.value.empty()) {
        // A lookup error or an empty answer becomes a miss with no address; only a
        // descriptor-limit error counts as NotChecked.
        ScanMiss m{"", t.name, got.err ? got.err.Message() : "no address", false};
        m.NotChecked = got.err.Is(ErrorKind::kNoDescriptors);
        report.Misses.push_back(std::move(m));
        continue;
      }
      // An IPv4 address when the name has one: what printers are most often reached over.
      auto v4 = std::find_if(got.value.begin(), got.value.end(),
                             [](const std::string& a) { return a.find(':') == std::string::npos; });
      t.address = v4 != got.value.end() ? *v4 : got.value.front();
    }
    if (auto it = index.find(t.address); it != index.end()) {
      if (list[it->second].name.empty()) list[it->second].name = t.name;
      continue;
    }
    index.emplace(t.address, list.size());
    list.push_back(std::move(t));
  }
  // Unresolved names count as addresses and, below, as already done, so progress starts at their
  // number.
  const size_t total = list.size() + report.Misses.size();
  report.Counts.Addresses = static_cast<int64_t>(total);

  std::mutex mu;
  // If ctx ended during resolution, the pre-scan misses are dropped and done starts at 0, which
  // marks the report interrupted.
  size_t done = ctx.Done() ? 0 : report.Misses.size(), found = 0;
  if (ctx.Done()) report.Misses.clear();
  forEachBounded(ctx, list.size(), workers, [&](size_t i) {
    Outcome o = scanOne(ctx, list[i], options, probes);
    // Results that finish after cancellation are dropped uncounted, so Scanned counts only
    // completed addresses.
    if (ctx.Done()) return;  // cut short: neither a printer nor a miss
    if (o.printer) {
      cvlog::Dev("scan: {}: a printer ({})", list[i].address, text::Join(o.printer->Found, ", "));
    } else {
      cvlog::Dev("scan: {}: no printer{}", list[i].address,
                 o.miss.Note.empty() ? "" : " (" + o.miss.Note + ")");
    }
    // mu guards done, found and both report vectors; progress runs while it is held, so calls
    // never overlap and done rises by one each call.
    std::lock_guard lk(mu);
    ++done;
    if (o.printer) {
      ++found;
      report.Printers.push_back(std::move(*o.printer));
    } else {
      report.Misses.push_back(std::move(o.miss));
    }
    if (progress) progress(done, total, found);
  });
  report.Counts.Scanned = static_cast<int64_t>(done);
  // Interrupted when some address never completed, or when ctx ended with nothing to scan.
  report.Interrupted = done < total || (total == 0 && ctx.Done());
  // Workers push in completion order, so sorting waits until the end.
  FinishReport(report);
  return report;
}

// Misses without an address sort by host name, so unresolved names come after all address
// literals; Empty counts every miss not flagged NotChecked.
void FinishReport(ScanReport& report) {
  std::sort(
      report.Printers.begin(), report.Printers.end(),
      [](const ScanPrinter& a, const ScanPrinter& b) { return AddressLess(a.Address, b.Address); });
  std::sort(report.Misses.begin(), report.Misses.end(), [](const ScanMiss& a, const ScanMiss& b) {
    return AddressLess(a.Address.empty() ? a.HostName : a.Address,
                       b.Address.empty() ? b.HostName : b.Address);
  });
  ScanCounts& c = report.Counts;
  c.Printers = static_cast<int64_t>(report.Printers.size());
  c.ReadyForIPP = std::count_if(report.Printers.begin(), report.Printers.end(),
                                [](const ScanPrinter& p) { return p.ReadyForIPP(); });
  c.NotChecked = std::count_if(report.Misses.begin(), report.Misses.end(),
                               [](const ScanMiss& m) { return m.NotChecked; });
  c.Empty = static_cast<int64_t>(report.Misses.size()) - c.NotChecked;
}

// The first check with that method decides; "-" means the method was not run for this printer.
std::string ScanPrinter::MethodStatus(std::string_view method) const {
  for (const PingCheckResult& r : Checks) {
    if (r.Method == method) return r.Status == kStatusSuccess ? "OK" : "FAIL";
  }
  return "-";
}

// Only the first successful IPP check is weighed: ready unless State is "stopped" or an Info in it
// has AcceptingJobs equal to false.
bool ScanPrinter::ReadyForIPP() const {
  for (const PingCheckResult& r : Checks) {
    if (r.Method != "IPP" || r.Status != kStatusSuccess) continue;
    if (State == "stopped") return false;
    for (const auto& [uri, info] : r.Printers) {
      if (info && info->AcceptingJobs == false) return false;
    }
    return true;
  }
  return false;
}

// Counts only supplies whose type contains "toner" or "ink" in any case. A level of 30 in a
// capacity of 200 gives 15 (integer division), and a level above capacity is capped at 100;
// nothing qualifying gives no value.
std::optional<int64_t> LowestTonerPercent(const std::vector<snmpcollector::Supply>& supplies) {
  std::optional<int64_t> lowest;
  for (const snmpcollector::Supply& s : supplies) {
    const std::string type = text::Lower(s.Type);
    if (type.find("toner") == std::string::npos && type.find("ink") == std::string::npos) continue;
    // Negative levels and capacities are the Printer MIB's "unknown" and "some remaining".
    if (s.Level < 0 || s.Capacity <= 0) continue;
    const int64_t pct = std::min<int64_t>(100, s.Level * 100 / s.Capacity);
    if (!lowest || pct < *lowest) lowest = pct;
  }
  return lowest;
}

// ---- outputs ----------------------------------------------------------------------------------

namespace {

// Column order must match printerRow; TONER is last and present only when toner was read.
std::vector<std::string> headerRow(bool toner) {
  std::vector<std::string> h = {"ADDRESS", "HOST NAME", "MAKE AND MODEL", "IPP",
                                "9100",    "SNMP",      "STATE"};
  if (toner) h.emplace_back("TONER");
  return h;
}

// dashes fills unknown text with "-" for the text table; the CSV passes false and gets empty
// fields. Check columns always hold OK, FAIL or "-".
std::vector<std::string> printerRow(const ScanPrinter& p, bool toner, bool dashes) {
  auto orDash = [dashes](const std::string& s) { return s.empty() && dashes ? "-" : s; };
  std::vector<std::string> row = {p.Address,
                                  orDash(p.HostName),
                                  orDash(p.MakeModel),
                                  p.MethodStatus("IPP"),
                                  p.MethodStatus("9100"),
                                  p.MethodStatus("SNMP"),
                                  orDash(p.State)};
  if (toner) {
    row.push_back(p.LowestToner ? fmt::format("{}%", *p.LowestToner) : (dashes ? "-" : ""));
  }
  return row;
}

}  // namespace

// An interrupted scan gives "12 of 254 addresses scanned, 3 printers, 2 ready for IPP"; ", 1 not
// checked" is added only when that count is above zero.
std::string ScanCountsLine(const ScanReport& report) {
  const ScanCounts& c = report.Counts;
  std::string line = report.Interrupted ? fmt::format("{} of {} scanned", c.Scanned,
                                                      plural(c.Addresses, "address", "addresses"))
                                        : plural(c.Addresses, "address", "addresses");
  line += fmt::format(", {}, {} ready for IPP", plural(c.Printers, "printer", "printers"),
                      c.ReadyForIPP);
  if (c.NotChecked > 0) line += fmt::format(", {} not checked", c.NotChecked);
  return line;
}

std::string ScanText(const ScanReport& report) {
  const bool toner = report.Settings.Toner;
  std::string out;
  if (report.Printers.empty()) {
    out += "No printers found.\n";
  } else {
    std::vector<std::vector<std::string>> rows = {headerRow(toner)};
    for (const ScanPrinter& p : report.Printers) rows.push_back(printerRow(p, toner, true));
    // Widths count UTF-8 runes, not bytes, so text from devices with non-ASCII characters lines
    // up.
    std::vector<size_t> width(rows[0].size(), 0);
    for (const auto& row : rows) {
      for (size_t i = 0; i < row.size(); ++i) {
        width[i] = std::max(width[i], utf8::RuneCount(row[i]));
      }
    }
    for (const auto& row : rows) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) {
        // Every column but the last is padded and followed by two spaces; the last is not padded.
        line += i + 1 == row.size() ? row[i] : strfmt::PadRight(row[i], width[i]) + "  ";
      }
      out += std::string(text::TrimSpace(line)) + "\n";
    }
  }
  std::vector<const ScanMiss*> not_checked;
  for (const ScanMiss& m : report.Misses) {
    if (m.NotChecked) not_checked.push_back(&m);
  }
  auto missLine = [](const ScanMiss& m) {
    // "address (name)" when both are known, else whichever one exists, followed by the note after
    // a colon.
    std::string who = m.Address.empty()    ? m.HostName
                      : m.HostName.empty() ? m.Address
                                           : fmt::format("{} ({})", m.Address, m.HostName);
    return m.Note.empty() ? "  " + who + "\n" : fmt::format("  {}: {}\n", who, m.Note);
  };
  // Addresses with no printer appear only when the report asks for them; not-checked ones are
  // always listed.
  if (report.ListMisses && report.Counts.Empty > 0) {
    out += "\nNo printer at:\n";
    for (const ScanMiss& m : report.Misses) {
      if (!m.NotChecked) out += missLine(m);
    }
  }
  if (!not_checked.empty()) {
    out += "\nNot checked:\n";
    for (const ScanMiss* m : not_checked) out += missLine(*m);
  }
  out += "\n" + ScanCountsLine(report) + "\n";
  return out;
}

Result<std::string> ScanJSON(const ScanReport& report) {
  // An empty result from MarshalIndent is the only failure; the text gets a final newline.
  std::optional<std::string> text = json::MarshalIndent(report);
  if (!text) {
    return {{},
            Error::Wrap("failed to marshal result to json",
                        Error::New("the results cannot be encoded"))};
  }
  return {*text + "\n", {}};
}

// For example, =SUM(A1) becomes '=SUM(A1) before the quoting test below.
std::string CsvField(std::string_view field) {
  std::string text(field);
  // A spreadsheet runs a cell that starts with one of these as a formula; a printer's name is the
  // device's own text, so it is kept as text. The table's own "-" (nothing known) stays as it is.
  if (!text.empty() && text != "-" &&
      std::string_view("=+-@\t\r").find(text[0]) != std::string::npos) {
    text.insert(0, 1, '\'');
  }
  // A comma, quote or line break wraps the field in quotes with inner quotes doubled, so a"b,c
  // becomes "a""b,c".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  return "\"" + text::ReplaceAll(text, "\"", "\"\"") + "\"";
}

// Rows end with CRLF; the toner column holds a bare number such as 15 instead of the table's 15%,
// and stays empty when unknown.
std::string ScanCSV(const ScanReport& report) {
  const bool toner = report.Settings.Toner;
  std::vector<std::string> header = {"address", "hostName", "makeModel", "ipp",
                                     "9100",    "snmp",     "state"};
  if (toner) header.emplace_back("lowestToner");
  auto line = [](const std::vector<std::string>& fields) {
    std::string l;
    for (size_t i = 0; i < fields.size(); ++i) l += (i ? "," : "") + CsvField(fields[i]);
    return l + "\r\n";
  };
  std::string out = line(header);
  for (const ScanPrinter& p : report.Printers) {
    std::vector<std::string> row = printerRow(p, toner, false);
    if (toner && p.LowestToner) row.back() = std::to_string(*p.LowestToner);
    out += line(row);
  }
  return out;
}

}  // namespace cv::printers
