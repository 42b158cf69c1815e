// The SNMP v1/v2c client over UDP: one socket per client, requests matched to answers by their
// request identifier, a time-out per attempt and a fixed number of retries.
//
// A Client is safe to share between threads: requests are serialised, so each one has the
// socket and the receive buffer to itself. Answers that do not belong to the request in flight
// (another source address or port, another version, another PDU type, another request
// identifier: late answers to earlier attempts' requests, duplicates, strangers) are dropped
// and the wait goes on until the attempt's time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/udp.h"
#include "snmp/ber.h"
#include "snmp/snmp.h"

namespace cv::snmp {

// A walk stops with an error after this many variables, whatever the agent keeps sending.
inline constexpr size_t kMaxWalkVariables = 200000;

struct ClientOptions {
  std::string host;  // IPv4 or IPv6 literal (brackets allowed) or host name
  uint16_t port = kDefaultPort;
  std::string community = std::string(kDefaultCommunity);
  ber::Version version = ber::Version::kV2c;
  Clock::duration timeout = kDefaultTimeout;  // per attempt
  int retries = kDefaultRetries;              // attempts after the first
  Context ctx;                                // ends any wait early when it ends
  size_t maxWalkVariables = kMaxWalkVariables;
};

// The client settings openAgentConnection uses for conn: the default community for an empty
// one, 30 seconds for a zero time-out, SNMPv2c, 3 retries.
ClientOptions clientOptionsFor(const DeviceConn& conn, uint16_t port = kDefaultPort);

class Client : public SnmpOperations {
 public:
  // Resolves the host (the first address is used) and opens the socket. Sends nothing.
  [[nodiscard]] static Result<std::shared_ptr<Client>> Open(ClientOptions opts);

  Result<SnmpResponse> Get(const std::vector<std::string>& oids) override;
  Result<SnmpResponse> GetNext(const std::vector<std::string>& oids) override;
  // Ends at the end of the subtree, at an exception value, at SNMPv1's noSuchName, or (with the
  // variables so far and no error) when the agent answers with an OID that does not increase.
  Result<std::vector<SnmpVariable>> WalkAll(std::string_view root) override;

  // One request of any PDU type; the whole decoded answer, error-status included.
  [[nodiscard]] Result<ber::Message> Request(uint8_t pduType, const std::vector<std::string>& oids);

  void SetVersion(ber::Version v);
  ber::Version Version() const;
  const platform::SocketAddress& Peer() const { return peer_; }

  Client(ClientOptions opts, platform::SocketAddress peer,
         std::unique_ptr<platform::UdpSocket> socket);

 private:
  Result<ber::Message> exchange(uint8_t pduType, const std::vector<std::string>& oids);

  const ClientOptions opts_;
  const platform::SocketAddress peer_;
  mutable std::mutex mu_;
  std::unique_ptr<platform::UdpSocket> socket_;  // guarded by mu_
  std::vector<uint8_t> buffer_;                  // guarded by mu_
  ber::Version version_;                         // guarded by mu_
  uint32_t nextId_ = 0;                          // guarded by mu_
};

}  // namespace cv::snmp
