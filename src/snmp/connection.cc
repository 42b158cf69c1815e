/*
 * Builds client settings from device connection parameters and opens agent connections. A mock
 * connection is passed through untouched. Otherwise a Client is opened and probed with a get of
 * sysDescr.0, first under SNMPv2c and then under SNMPv1 if that fails. The shorter
 * openAgentConnection overloads forward to the full one with the default port and an empty
 * Context.
 */
#include <utility>

#include <fmt/format.h>

#include "snmp/client.h"
#include "snmp/oids.h"
#include "snmp/snmp.h"

namespace cv::snmp {

// Version and retries are fixed here whatever conn holds; maxWalkVariables keeps its default.
ClientOptions clientOptionsFor(const DeviceConn& conn, uint16_t port) {
  ClientOptions opts;
  opts.host = conn.DeviceIP;
  opts.port = port;
  opts.community = conn.Community.empty() ? std::string(kDefaultCommunity) : conn.Community;
  opts.version = ber::Version::kV2c;
  opts.timeout =
      conn.Timeout == Clock::duration::zero() ? Clock::duration(kDefaultTimeout) : conn.Timeout;
  opts.retries = kDefaultRetries;
  return opts;
}

Result<std::shared_ptr<AgentConnection>> openAgentConnection(const DeviceConn& conn) {
  return openAgentConnection(conn, kDefaultPort);
}

Result<std::shared_ptr<AgentConnection>> openAgentConnection(const DeviceConn& conn,
                                                             uint16_t port) {
  return openAgentConnection(conn, port, Context());
}

Result<std::shared_ptr<AgentConnection>> openAgentConnection(const DeviceConn& conn, uint16_t port,
                                                             const Context& ctx) {
  // A mock is returned as is, ignoring port and ctx and sending nothing.
  if (conn.mockSnmp) return {conn.mockSnmp, {}};

  ClientOptions opts = clientOptionsFor(conn, port);
  opts.ctx = ctx;
  auto client = Client::Open(std::move(opts));
  if (client.err) return {nullptr, client.err};

  // The version probe: SNMPv2c first; any failure switches to SNMPv1 for good.
  const std::vector<std::string> probe{std::string(oid::kSysDescr)};
  // Only a transport, decode or time-out failure triggers the fall-back, since Get ignores
  // error-status. With a 30 s time-out the v2c probe can take 120 s before v1 is tried, and up to
  // 240 s in all.
  if (auto r = client.value->Get(probe); r.err) {
    client.value->SetVersion(ber::Version::kV1);
    if (auto r1 = client.value->Get(probe); r1.err) {
      // Only the v1 failure is wrapped into the message; the v2c error is dropped.
      return {
          nullptr,
          Error::Wrap(fmt::format("unable to perform SNMP request on {}", conn.DeviceIP), r1.err)};
    }
  }
  auto ac = std::make_shared<AgentConnection>();
  ac->operations = client.value;
  ac->IP = conn.DeviceIP;
  return {std::move(ac), {}};
}

}  // namespace cv::snmp
