/*
 * Resolves an IP to its MAC text through a cached ARP table guarded by a reader-writer lock,
 * refreshing the whole table on a miss.
 */
#include "network/macresolver.h"

#include <mutex>

namespace cv::macresolver {

namespace {

constexpr std::string_view kNotFound = "Failed to determine mac address from arp lookup";

std::string Lookup(const platform::ArpTable& table, const std::string& key) {
  auto it = table.find(key);
  return it == table.end() ? std::string() : it->second;
}

}  // namespace

Result<std::string> Resolver::ResolveMacAddress(const ipaddr::IP& ip) {
  const std::string key = ipaddr::IPString(ip);
  {
    // A hit needs only the shared lock; an entry with empty text counts as a miss.
    std::shared_lock lk(mu_);
    std::string mac = Lookup(table_, key);
    if (!mac.empty()) return {std::move(mac), Error()};
  }
  // The lock is dropped and retaken, so several threads that miss at once each read the table
  // again in turn.
  std::unique_lock lk(mu_);
  Result<platform::ArpTable> fresh = net_.ReadArpTable();
  if (fresh.err) return {"", Error::Wrap(kNotFound, fresh.err, ErrorKind::kNotFound)};
  table_ = std::move(fresh.value);
  std::string mac = Lookup(table_, key);
  if (mac.empty()) return {"", Error::New(std::string(kNotFound), ErrorKind::kNotFound)};
  return {std::move(mac), Error()};
}

Resolver& DefaultResolver() {
  static Resolver* r = new Resolver(platform::DefaultNet());  // outlives abandoned tasks
  return *r;
}

Result<std::string> ResolveMacAddress(const ipaddr::IP& ip) {
  return DefaultResolver().ResolveMacAddress(ip);
}

}  // namespace cv::macresolver
