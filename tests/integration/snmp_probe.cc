// snmp_probe: runs SNMP requests through the program's own client and prints one line per
// variable and a summary, for the SNMP client's end-to-end test (snmp_client_test.sh) and the
// walk benchmark (bench/snmpwalk.sh). It talks to loopback addresses only.
//
//   snmp_probe [options] HOST get OID... | getnext OID... | walk ROOT
//     --port N (default 161)  --community C  --timeout MS  --retries N  --v1
//     --open         open through openAgentConnection (version probe and fall-back; the
//                    connection's own settings then replace --v1, --retries, --max-walk and
//                    --cancellable)
//     --quiet        no variable lines
//     --repeat N     run the operation N times, one after the other, on one connection
//     --max-walk N   stop a walk with an error after N variables
//     --cancellable  wait under a context that can end (the waits then also watch for its end)
//
// Variable line: "<OID> 0x<tag> <value>", where the value is a decimal number, a quoted text
// with \xNN escapes for bytes outside printable ASCII, or "-" when absent.
// Summary: "ok count=N ms=M [version=v2c|v1]" or "error kind=K ms=M msg=<message>".
// Exit status 0 unless the arguments are wrong or the address is not a loopback one. Host names
// are resolved by the system before that check: use literals, localhost or the names of the test
// namespace's private /etc/hosts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/udp.h"
#include "snmp/client.h"
#include "snmp/snmp.h"

namespace {

using namespace cv;

std::string KindName(const Error& err) {
  if (err.Is(ErrorKind::kDeadlineExceeded)) return "deadline";
  if (err.Is(ErrorKind::kCanceled)) return "canceled";
  if (err.Is(ErrorKind::kTimeout)) return "timeout";
  if (err.Is(ErrorKind::kDNS)) return "dns";
  if (err.Is(ErrorKind::kNetwork)) return "network";
  return "generic";
}

std::string QuotedValue(const snmp::SnmpVariable& v) {
  if (auto* i = std::get_if<int64_t>(&v.Value)) return std::to_string(*i);
  if (auto* u = std::get_if<uint64_t>(&v.Value)) return std::to_string(*u);
  if (auto* s = std::get_if<std::string>(&v.Value)) {
    std::string out = "\"";
    for (unsigned char c : *s) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
      } else {
        out += fmt::format("\\x{:02x}", c);
      }
    }
    return out + "\"";
  }
  return "-";
}

// True for 127.0.0.0/8 and ::1: the only peers this tool may talk to.
bool IsLoopback(const platform::SocketAddress& a) {
  std::string s = a.String();
  return s.starts_with("127.") || s.starts_with("[::1]:");
}

int Usage() {
  std::fprintf(stderr, "usage: snmp_probe [options] HOST get|getnext OID... | walk ROOT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  uint16_t port = snmp::kDefaultPort;
  std::string community;
  long timeoutMs = 0;
  int retries = snmp::kDefaultRetries;
  bool v1 = false, open = false, quiet = false, cancellable = false;
  int repeat = 1;
  size_t maxWalk = snmp::kMaxWalkVariables;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "missing value for %s\n", a.c_str());
        std::exit(2);
      }
      return args[++i];
    };
    if (a == "--port") {
      port = static_cast<uint16_t>(std::stoi(next()));
    } else if (a == "--community") {
      community = next();
    } else if (a == "--timeout") {
      timeoutMs = std::stol(next());
    } else if (a == "--retries") {
      retries = std::stoi(next());
    } else if (a == "--repeat") {
      repeat = std::stoi(next());
    } else if (a == "--v1") {
      v1 = true;
    } else if (a == "--open") {
      open = true;
    } else if (a == "--max-walk") {
      maxWalk = std::stoul(next());
    } else if (a == "--cancellable") {
      cancellable = true;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a.starts_with("--")) {
      return Usage();
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() < 3) return Usage();
  const std::string host = rest[0], op = rest[1];
  const std::vector<std::string> oids(rest.begin() + 2, rest.end());
  if (op != "get" && op != "getnext" && op != "walk") return Usage();

  auto addrs = platform::ResolveUdp(host, port);
  if (!addrs.err) {
    for (const auto& a : addrs.value) {
      if (!IsLoopback(a)) {
        std::fprintf(stderr, "refusing %s: not a loopback address\n", a.String().c_str());
        return 2;
      }
    }
  }

  auto start = std::chrono::steady_clock::now();
  auto ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  };
  auto fail = [&](const Error& e) {
    std::printf("error kind=%s ms=%ld msg=%s\n", KindName(e).c_str(), static_cast<long>(ms()),
                e.Message().c_str());
    return 0;
  };

  auto cancelCtx = WithCancel(Background());
  std::shared_ptr<snmp::SnmpOperations> ops;
  std::shared_ptr<snmp::Client> client;
  snmp::DeviceConn conn;
  conn.DeviceIP = host;
  conn.Community = community;
  conn.Timeout = std::chrono::milliseconds(timeoutMs);
  if (open) {
    auto c = snmp::openAgentConnection(conn, port);
    if (c.err) return fail(c.err);
    ops = c.value->operations;
    client = std::dynamic_pointer_cast<snmp::Client>(ops);
  } else {
    snmp::ClientOptions o = snmp::clientOptionsFor(conn, port);
    o.retries = retries;
    if (v1) o.version = snmp::ber::Version::kV1;
    if (cancellable) o.ctx = cancelCtx.first;
    o.maxWalkVariables = maxWalk;
    auto c = snmp::Client::Open(o);
    if (c.err) return fail(c.err);
    ops = client = c.value;
  }

  size_t count = 0;
  std::string out;
  for (int r = 0; r < repeat; ++r) {
    std::vector<snmp::SnmpVariable> vars;
    Error err;
    if (op == "walk") {
      auto w = ops->WalkAll(oids[0]);
      vars = std::move(w.value);
      err = w.err;
    } else {
      auto g = op == "get" ? ops->Get(oids) : ops->GetNext(oids);
      vars = std::move(g.value.Variables);
      err = g.err;
    }
    count = vars.size();
    if (!quiet && r == repeat - 1) {
      for (const auto& v : vars) {
        out += fmt::format("{} 0x{:02x} {}\n", v.Name, v.Type, QuotedValue(v));
      }
    }
    if (err) {
      std::fputs(out.c_str(), stdout);
      return fail(err);
    }
  }
  std::fputs(out.c_str(), stdout);
  std::string version;
  if (open && client) {
    version = client->Version() == snmp::ber::Version::kV1 ? " version=v1" : " version=v2c";
  }
  std::printf("ok count=%zu ms=%ld%s\n", count, static_cast<long>(ms()), version.c_str());
  return 0;
}
