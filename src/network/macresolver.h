// IP-to-MAC lookup in the system's ARP table.
#pragma once

#include <shared_mutex>
#include <string>

#include "base/error.h"
#include "network/ipaddr.h"
#include "platform/net.h"

namespace cv::macresolver {

// Looks addresses up in a cached copy of the ARP table. The copy is read on the first lookup; a
// lookup that misses re-reads the table once (under the write lock) and looks again. A failed
// read keeps the previous copy. Safe to share between threads; the Net must outlive it.
class Resolver {
 public:
  explicit Resolver(platform::Net& net) : net_(net) {}
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // The hardware address text that the table lists for the address. Not listed: "Failed to
  // determine mac address from arp lookup"; a failed table read is wrapped in the same text.
  Result<std::string> ResolveMacAddress(const ipaddr::IP& ip);

 private:
  platform::Net& net_;
  std::shared_mutex mu_;
  platform::ArpTable table_;
};

// The process-wide resolver over the real backend.
Resolver& DefaultResolver();

// ResolveMacAddress of the process-wide resolver.
Result<std::string> ResolveMacAddress(const ipaddr::IP& ip);

}  // namespace cv::macresolver
