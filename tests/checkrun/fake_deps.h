// Shared by the tests of the run and of interactive mode: the checks of the other subsystems as
// fakes that record what was asked of them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "checkrun/builders.h"
#include "checkrun/run.h"

namespace cv::checkrun::testing_deps {

using namespace std::chrono_literals;
using printers::PingCheckResult;

// Fake checks whose state lives as long as any task that uses it. `block` makes a check wait
// for its context's end before it answers with the context's error.
struct Fakes {
  std::mutex mu;
  std::vector<std::string> probed;
  std::vector<std::string> pinged;
  std::vector<int> ports_asked;
  Clock::duration port_timeout{};
  std::string snmp_address, snmp_community, snmp_id;
  Error snmp_ctx_end;  // how the status query's context ended
  int running = 0;     // calls still inside a fake
  std::condition_variable idle;

  std::atomic<bool> block_ping{false}, block_snmp{false}, block_cloud{false};
  std::function<Result<std::optional<snmpcollector::PrinterStatus>>()> snmp_answer;

  // Waits until no fake call is running (a late task has delivered or been abandoned).
  void WaitIdle() {
    std::unique_lock lk(mu);
    ASSERT_TRUE(idle.wait_for(lk, 10s, [&] { return running == 0; }));
  }
};

struct Busy {
  std::shared_ptr<Fakes> f;
  explicit Busy(std::shared_ptr<Fakes> fakes) : f(std::move(fakes)) {
    std::lock_guard lk(f->mu);
    ++f->running;
  }
  ~Busy() {
    std::lock_guard lk(f->mu);
    --f->running;
    f->idle.notify_all();
  }
};

inline void BlockUntilEnd(const Context& ctx) { ctx.WaitFor(30s); }

inline Deps FakeDeps(const std::shared_ptr<Fakes>& f) {
  Deps d;
  d.Hostname = [f](const Context&) { return host::HostnameResult{"desk-01", ""}; };
  d.OSInfo = [f](const Context&) {
    return host::OSInfoResult{"windows", "amd64", "10.0.22631", ""};
  };
  d.DNSResolvers = [f](const Context&) -> Result<dnsresolvers::ResolverList> {
    return {std::vector<std::string>{"192.0.2.53"}, Error()};
  };
  d.WebGateways = [f](const Context&) -> Result<std::optional<gateway::Findings>> {
    return {gateway::Findings{{"zscaler_cli", "CLI_NOT_FOUND", "NONE", ""}}, Error()};
  };
  d.ProbeCloud = [f](const Context& ctx,
                     const std::string& region) -> Result<cloudconn::CloudConnectionResult> {
    Busy busy(f);
    {
      std::lock_guard lk(f->mu);
      f->probed.push_back(region);
    }
    if (f->block_cloud) BlockUntilEnd(ctx);
    cloudconn::CloudConnectionResult r;
    r.Region = region;
    r.OK = true;
    r.Checks = {{"https://login.corvane.com", true, ""},
                {"https://storage.googleapis.com", true, ""}};
    return {r, Error()};
  };
  d.CheckPorts = [f](const std::string& host, const std::vector<int>& ports,
                     Clock::duration timeout) {
    std::lock_guard lk(f->mu);
    f->ports_asked = ports;
    f->port_timeout = timeout;
    std::vector<portchecker::PortCheckResult> out;
    for (int p : ports) out.push_back({p, host, p == 9264 ? "CLOSED" : "OPEN", ""});
    return out;
  };
  d.Ping = [f](const Context& ctx, const std::string& method, const std::string& address) {
    Busy busy(f);
    {
      std::lock_guard lk(f->mu);
      f->pinged.push_back(method + "@" + address);
    }
    if (f->block_ping) {
      BlockUntilEnd(ctx);
      return PingOutcome{{}, ctx.Err()};
    }
    PingCheckResult r;
    r.Method = method;
    r.Status = method == "9100" ? "FAILED" : "SUCCESS";
    r.Error = method == "9100" ? "connection refused" : "";
    if (method == "snmp") {
      auto info = std::make_shared<printers::Info>();
      info->MakeModel = "Kyocera";
      r.Printers[address] = info;
    }
    return PingOutcome{{r}, Error()};
  };
  d.SNMPStatus = [f](const Context& ctx, const std::string& address, const std::string& community,
                     Clock::duration, Clock::duration, const std::string& id,
                     Clock::duration) -> Result<std::optional<snmpcollector::PrinterStatus>> {
    Busy busy(f);
    {
      std::lock_guard lk(f->mu);
      f->snmp_address = address;
      f->snmp_community = community;
      f->snmp_id = id;
    }
    if (f->block_snmp) {
      ctx.WaitFor(30s);
      {
        std::lock_guard lk(f->mu);
        f->snmp_ctx_end = ctx.Err();
      }
      return {std::nullopt, ctx.Err()};
    }
    if (f->snmp_answer) return f->snmp_answer();
    snmpcollector::PrinterStatus s;
    s.MibData.DeviceStatus = "running";
    s.MibData.PrinterStatus = "idle";
    s.MibData.PrinterErrorState = {"lowToner"};
    return {s, Error()};
  };
  return d;
}

// Counts steps; safe from many threads.
struct StepCounter {
  std::shared_ptr<std::atomic<int>> n = std::make_shared<std::atomic<int>>(0);
  ProgressStep step() const {
    return [n = n] { ++*n; };
  }
  int count() const { return *n; }
};

inline CheckRequest Everything() {
  CheckRequest r;
  r.ReadOSInfo = true;
  r.CheckWebGateways = true;
  r.CheckPorts = true;
  r.PortCheckHost = "10.0.0.5";
  r.PrinterIP = "192.0.2.10";
  r.Protocols = std::vector<std::string>{"RAW Port 9100", "IPP Port 631", "SNMP"};
  return r;
}

}  // namespace cv::checkrun::testing_deps
