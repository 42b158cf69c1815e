// A configurable Net for tests that records what was asked of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/net.h"

namespace cv::fakes {

class FakeNet : public platform::Net {
 public:
  // The answers, set by the test before use. By default: no interfaces, no default route, an
  // empty ARP table and no Wi-Fi.
  Result<std::vector<platform::NetInterface>> interfaces;
  // Address entries by interface name; an interface not listed has none.
  std::map<std::string, Result<std::vector<platform::InterfaceAddress>>> addresses;
  Result<std::string> gateway{"", Error::New("failed to get gateway IP")};
  Result<std::string> ssid{"", Error::New("not connected to wlan interface")};
  // Runs at each ARP table read and gives its answer; by default `arp` is answered.
  std::function<Result<platform::ArpTable>()> on_arp_read;

  // What was asked.
  std::atomic<int> gateway_calls{0};
  std::atomic<int> arp_reads{0};
  std::atomic<int> ssid_calls{0};
  std::vector<std::string> address_queries;  // interface names, in order

  void SetArp(platform::ArpTable table) {
    std::lock_guard lk(mu_);
    arp_ = {std::move(table), Error()};
  }
  void SetArpError(Error err) {
    std::lock_guard lk(mu_);
    arp_ = {{}, std::move(err)};
  }

  // An up, non-loopback interface (or as given).
  static platform::NetInterface Iface(int index, std::string name, bool up = true,
                                      bool loopback = false) {
    return platform::NetInterface{index, std::move(name), up, loopback};
  }
  // An IPv4 address entry with a prefix-length mask.
  static platform::InterfaceAddress V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d,
                                       int prefix = 24) {
    platform::InterfaceAddress e;
    e.ip = {a, b, c, d};
    e.mask.assign(4, 0);
    for (int i = 0; i < prefix && i < 32; ++i) e.mask[i / 8] |= uint8_t(0x80u >> (i % 8));
    return e;
  }

  Result<std::vector<platform::NetInterface>> Interfaces() override { return interfaces; }
  Result<std::vector<platform::InterfaceAddress>> InterfaceAddresses(
      const platform::NetInterface& iface) override {
    address_queries.push_back(iface.name);
    auto it = addresses.find(iface.name);
    if (it == addresses.end()) return {{}, Error()};
    return it->second;
  }
  Result<std::string> DefaultGateway() override {
    ++gateway_calls;
    return gateway;
  }
  Result<platform::ArpTable> ReadArpTable() override {
    ++arp_reads;
    if (on_arp_read) return on_arp_read();
    std::lock_guard lk(mu_);
    return arp_;
  }
  Result<std::string> ConnectedSSID() override {
    ++ssid_calls;
    return ssid;
  }

 private:
  std::mutex mu_;
  Result<platform::ArpTable> arp_;
};

}  // namespace cv::fakes
