// SNMP v1/v2c: the operations every SNMP user of the program goes through, the connection
// parameters and the open connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace cv::snmp {

// ASN.1 BER type tags of SNMP values (RFC 1155, RFC 2578, RFC 3416).
enum Tag : uint8_t {
  kInteger = 0x02,
  kOctetString = 0x04,
  kNull = 0x05,
  kObjectIdentifier = 0x06,
  kIpAddress = 0x40,
  kCounter32 = 0x41,
  kGauge32 = 0x42,
  kTimeTicks = 0x43,
  kOpaque = 0x44,
  kCounter64 = 0x46,
  kNoSuchObject = 0x80,
  kNoSuchInstance = 0x81,
  kEndOfMibView = 0x82,
};

// The conventional read-only community of SNMP agents, used when DeviceConn::Community is empty.
// A setting, not a secret.
inline constexpr std::string_view kDefaultCommunity = "public";
// The agent's UDP port.
inline constexpr uint16_t kDefaultPort = 161;
// Time allowed for one attempt of one request when DeviceConn::Timeout is zero.
inline constexpr std::chrono::seconds kDefaultTimeout{30};
// Attempts after the first: every request is sent at most four times.
inline constexpr int kDefaultRetries = 3;

// One variable binding.
struct SnmpVariable {
  // Dotted object identifier with a leading ".", e.g. ".1.3.6.1.2.1.1.1.0".
  std::string Name;
  uint8_t Type = kNull;
  // INTEGER: int64_t. Counter32, Gauge32, TimeTicks, Counter64: uint64_t. OCTET STRING, Opaque:
  // the bytes as std::string. OBJECT IDENTIFIER: dotted text with a leading ".". IpAddress: dotted
  // text. NULL and the exceptions (noSuchObject, noSuchInstance, endOfMibView): monostate.
  std::variant<std::monostate, int64_t, uint64_t, std::string> Value;
};

// The standard name of a value's type tag ("INTEGER", "OCTET STRING", "Counter32" ...), or "0x"
// and two hexadecimal digits for a tag without one.
std::string tagName(uint8_t tag);
// A value as log lines show it: numbers in decimal, bytes as they are, "(absent)" for none.
std::string valueText(const SnmpVariable& v);

struct SnmpResponse {
  std::vector<SnmpVariable> Variables;
};

// The three operations a connection forwards. Implementations serve one request at a time.
class SnmpOperations {
 public:
  virtual ~SnmpOperations() = default;
  virtual Result<SnmpResponse> Get(const std::vector<std::string>& oids) = 0;
  virtual Result<SnmpResponse> GetNext(const std::vector<std::string>& oids) = 0;
  // Every variable under root (with or without its leading "."), by successive get-next.
  virtual Result<std::vector<SnmpVariable>> WalkAll(std::string_view root) = 0;
};

// An open connection: the operations and the address it was opened for.
struct AgentConnection {
  std::shared_ptr<SnmpOperations> operations;
  std::string IP;

  Result<SnmpResponse> Get(const std::vector<std::string>& oids) const {
    return operations->Get(oids);
  }
  Result<SnmpResponse> GetNext(const std::vector<std::string>& oids) const {
    return operations->GetNext(oids);
  }
  Result<std::vector<SnmpVariable>> WalkAll(std::string_view root) const {
    return operations->WalkAll(root);
  }
};

// Connection parameters.
struct DeviceConn {
  std::string DeviceIP;                       // IPv4 or IPv6 literal, or a host name
  std::string Community;                      // empty: the default community
  Clock::duration Timeout{};                  // per attempt; zero: 30 s
  std::shared_ptr<AgentConnection> mockSnmp;  // used unchanged when present
};

// Opens a connection: the v2c probe of sysDescr.0, the v1 fall-back, or
// "unable to perform SNMP request on %s: %v".
Result<std::shared_ptr<AgentConnection>> openAgentConnection(const DeviceConn& conn);
// The same against another UDP port (tests and tools that run an agent on a high port).
Result<std::shared_ptr<AgentConnection>> openAgentConnection(const DeviceConn& conn, uint16_t port);
// The same, with every wait of the connection (the probe included) ended early when ctx ends.
Result<std::shared_ptr<AgentConnection>> openAgentConnection(const DeviceConn& conn, uint16_t port,
                                                             const Context& ctx);

}  // namespace cv::snmp
