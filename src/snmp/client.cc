/*
 * Implements the SNMP client. Open resolves the host and opens a UDP socket. Each public request
 * takes the mutex and runs exchange, which encodes one request, sends it up to retries + 1 times,
 * and reads datagrams into the shared buffer until one from the peer decodes as a response with
 * this version and request identifier. Get and GetNext keep only that answer's variables. WalkAll
 * chains get-next requests from the root, feeding each answered name back as the next cursor.
 * SetVersion affects only requests encoded after it.
 */
#include "snmp/client.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/cvlog.h"
#include "platform/random.h"

namespace cv::snmp {

namespace {
// Longer time-outs are cut to this, so that the deadline arithmetic cannot overflow.
constexpr Clock::duration kLongestAttempt = std::chrono::hours(24);
}  // namespace

// Only the first resolved address is kept; exchange later drops answers from any other address or
// port.
Result<std::shared_ptr<Client>> Client::Open(ClientOptions opts) {
  auto addrs = platform::ResolveUdp(opts.host, opts.port);
  if (addrs.err) return {nullptr, addrs.err};
  platform::SocketAddress peer = addrs.value.front();
  auto sock = platform::OpenUdpSocket(peer);
  if (sock.err) return {nullptr, sock.err};
  return {std::make_shared<Client>(std::move(opts), std::move(peer), std::move(sock.value)), {}};
}

// If SecureRandomBytes reports an error, the identifiers start at 1 instead of a random value.
Client::Client(ClientOptions opts, platform::SocketAddress peer,
               std::unique_ptr<platform::UdpSocket> socket)
    : opts_(std::move(opts)),
      peer_(std::move(peer)),
      socket_(std::move(socket)),
      buffer_(ber::kMaxMessageSize + 1),
      version_(opts_.version) {
  // A random first request identifier, so that answers meant for an earlier client that used
  // the same local port are not taken for ours.
  if (platform::SecureRandomBytes(&nextId_, sizeof nextId_)) nextId_ = 1;
}

// Takes the mutex, so the version cannot change while an exchange is encoding or matching against
// it.
void Client::SetVersion(ber::Version v) {
  std::lock_guard lk(mu_);
  version_ = v;
}

ber::Version Client::Version() const {
  std::lock_guard lk(mu_);
  return version_;
}

// The mutex is held for every attempt's wait, so a concurrent caller can be blocked for up to
// (retries + 1) times the time-out; with the defaults that is 4 × 30 s.
Result<ber::Message> Client::Request(uint8_t pduType, const std::vector<std::string>& oids) {
  std::lock_guard lk(mu_);
  return exchange(pduType, oids);
}

// Called with mu_ held. The masked counter wraps cleanly: nextId_ 0xFFFFFFFF gives id 0x7FFFFFFF,
// and the next call gives 0.
Result<ber::Message> Client::exchange(uint8_t pduType, const std::vector<std::string>& oids) {
  // Request identifiers stay positive: some agents mishandle negative ones.
  int32_t id = static_cast<int32_t>(nextId_++ & 0x7FFFFFFF);
  // Encoded once, so every retry resends identical bytes with the same id, and a late answer to an
  // earlier attempt is accepted as the answer.
  auto packet = ber::EncodeRequest(version_, opts_.community, pduType, id, oids);
  if (packet.err) return {{}, packet.err};

  // With retries 3, attempts 0 to 3 send four times; with a negative value nothing is sent and the
  // time-out error is returned at once.
  for (int attempt = 0; attempt <= opts_.retries; ++attempt) {
    if (Error e = socket_->SendTo(packet.value, peer_)) return {{}, e};
    // Fixed before the receive loop, so dropped datagrams never extend an attempt; a 48-hour
    // time-out waits 24 hours.
    Clock::time_point deadline = Clock::now() + std::min(opts_.timeout, kLongestAttempt);
    while (true) {
      auto got = socket_->RecvFrom(buffer_, deadline, opts_.ctx);
      // Any receive error other than a time-out ends the whole request without further attempts.
      if (got.err) {
        if (got.err.Is(ErrorKind::kTimeout)) break;  // next attempt
        return {{}, got.err};
      }
      const platform::Datagram& d = got.value;
      // The whole address, port included, must match the peer.
      if (!(d.from == peer_)) {
        cvlog::Dev("SNMP: dropped a datagram from {}, expecting {}", d.from.String(),
                   peer_.String());
        continue;
      }
      if (d.truncated) {
        cvlog::Dev("SNMP: dropped an oversized datagram from {}", peer_.String());
        continue;
      }
      // Decodes only the d.size bytes received, not the whole buffer.
      auto msg = ber::DecodeMessage(std::span(buffer_.data(), d.size));
      // Unlike a stray message, an undecodable datagram from the peer fails the request instead of
      // being skipped.
      if (msg.err) {
        return {{}, Error::Wrap(fmt::format("invalid answer from {}", peer_.String()), msg.err)};
      }
      if (msg.value.version != version_ || msg.value.pduType != ber::kResponse ||
          msg.value.requestId != id) {
        cvlog::Dev("SNMP: dropped a stray message from {} (version {}, PDU 0x{:02x}, request {})",
                   peer_.String(), static_cast<int>(msg.value.version), msg.value.pduType,
                   msg.value.requestId);
        continue;
      }
      // The answer may still carry a non-zero error-status; callers of Request decide what to do
      // with it.
      return msg;
    }
    cvlog::Dev("SNMP: no answer from {} to attempt {} of request {}", peer_.String(), attempt + 1,
               id);
  }
  // The count is of retries, so after four sends the text reads "after 3 retries".
  return {{},
          Error::New(fmt::format("request timeout (after {} retries)", opts_.retries),
                     ErrorKind::kTimeout)};
}

Result<SnmpResponse> Client::Get(const std::vector<std::string>& oids) {
  auto r = Request(ber::kGetRequest, oids);
  if (r.err) return {{}, r.err};
  // The error-status and error-index are discarded: an agent error comes back as success with
  // whatever variables the answer held.
  return {SnmpResponse{std::move(r.value.variables)}, {}};
}

Result<SnmpResponse> Client::GetNext(const std::vector<std::string>& oids) {
  auto r = Request(ber::kGetNextRequest, oids);
  if (r.err) return {{}, r.err};
  return {SnmpResponse{std::move(r.value.variables)}, {}};
}

// Parsing and reformatting the root lets it be given with or without its leading dot; prev holds
// the arcs of the last accepted name, starting at the root.
Result<std::vector<SnmpVariable>> Client::WalkAll(std::string_view root) {
  auto rootArcs = ber::ParseOid(root);
  if (rootArcs.err) return {{}, rootArcs.err};
  std::vector<SnmpVariable> out;
  std::vector<uint32_t> prev = rootArcs.value;
  std::string cursor = ber::FormatOid(prev);
  const std::string rootText = cursor;
  std::vector<std::string> oids(1);
  while (true) {
    oids[0] = cursor;
    auto r = Request(ber::kGetNextRequest, oids);
    // Every error path returns the variables collected so far alongside the error.
    if (r.err) return {std::move(out), r.err};
    const ber::Message& m = r.value;
    if (m.errorStatus == ber::kNoSuchName) break;  // SNMPv1: past the last object
    if (m.errorStatus != ber::kNoError) {
      return {std::move(out),
              Error::New(fmt::format("walk of {}: agent answered with error-status {} at index {}",
                                     rootText, m.errorStatus, m.errorIndex))};
    }
    if (m.variables.empty()) {
      return {std::move(out),
              Error::New(fmt::format("walk of {}: answer without variables", rootText))};
    }
    // Only the first binding of each answer is used.
    SnmpVariable& var = r.value.variables.front();
    if (var.Type == kEndOfMibView || var.Type == kNoSuchObject || var.Type == kNoSuchInstance) {
      break;
    }
    auto arcs = ber::ParseOid(var.Name);
    if (arcs.err) return {std::move(out), arcs.err};
    const auto& a = arcs.value;
    const auto& base = rootArcs.value;
    // The name must be strictly longer than the root and share all its arcs: under root
    // 1.3.6.1.2.1.43, the answer 1.3.6.1.2.1.44.1 ends the walk without error.
    if (a.size() <= base.size() || !std::equal(base.begin(), base.end(), a.begin())) break;
    // Vector comparison is lexicographic by arc: [1,3,6,5] follows [1,3,6,4,9]. An answer that
    // does not follow ends the walk as a success.
    if (!(a > prev)) {
      cvlog::Support("SNMP walk of {} on {}: {} does not follow {}, walk ended", rootText,
                     opts_.host, var.Name, cursor);
      break;
    }
    // Checked before the push, so with a limit of N the walk returns N variables and the error on
    // the answer after them.
    if (out.size() >= opts_.maxWalkVariables) {
      return {std::move(out), Error::New(fmt::format("walk of {}: stopped after {} variables",
                                                     rootText, opts_.maxWalkVariables))};
    }
    cursor = var.Name;
    prev = a;
    out.push_back(std::move(var));
  }
  return {std::move(out), {}};
}

}  // namespace cv::snmp
