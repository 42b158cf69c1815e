// SNMP fakes: FakeSnmp, an in-memory SnmpOperations over a table of variables that records
// every call, and ScriptedAgent, a real UDP agent on loopback whose answers a test scripts
// datagram by datagram (right ones, wrong ones, late ones, none).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "platform/udp.h"
#include "snmp/ber.h"
#include "snmp/snmp.h"

namespace cv::fakes {

// Variables by OID in OID order; Get answers noSuchObject for unknown names, GetNext and
// WalkAll follow the order, GetNext ends in endOfMibView.
class FakeSnmp : public snmp::SnmpOperations {
 public:
  struct Call {
    std::string op;  // "Get", "GetNext", "WalkAll"
    std::vector<std::string> oids;
  };

  // Adds a variable (Name with a leading ".").
  FakeSnmp& Set(snmp::SnmpVariable v) {
    std::lock_guard lk(mu_);
    vars_[Key(v.Name)] = std::move(v);
    return *this;
  }
  FakeSnmp& SetInt(const std::string& oid, int64_t v) { return Set({oid, snmp::kInteger, v}); }
  FakeSnmp& SetString(const std::string& oid, std::string v) {
    return Set({oid, snmp::kOctetString, std::move(v)});
  }
  // Every operation fails with this error while it is set.
  Error fail;

  std::vector<Call> Calls() const {
    std::lock_guard lk(mu_);
    return calls_;
  }

  Result<snmp::SnmpResponse> Get(const std::vector<std::string>& oids) override {
    std::lock_guard lk(mu_);
    calls_.push_back({"Get", oids});
    if (fail) return {{}, fail};
    snmp::SnmpResponse r;
    for (const auto& o : oids) {
      auto it = vars_.find(Key(o));
      if (it != vars_.end()) {
        r.Variables.push_back(it->second);
      } else {
        r.Variables.push_back({Dotted(o), snmp::kNoSuchObject, std::monostate{}});
      }
    }
    return {r, {}};
  }

  Result<snmp::SnmpResponse> GetNext(const std::vector<std::string>& oids) override {
    std::lock_guard lk(mu_);
    calls_.push_back({"GetNext", oids});
    if (fail) return {{}, fail};
    snmp::SnmpResponse r;
    for (const auto& o : oids) {
      auto it = vars_.upper_bound(Key(o));
      if (it != vars_.end()) {
        r.Variables.push_back(it->second);
      } else {
        r.Variables.push_back({Dotted(o), snmp::kEndOfMibView, std::monostate{}});
      }
    }
    return {r, {}};
  }

  Result<std::vector<snmp::SnmpVariable>> WalkAll(std::string_view root) override {
    std::lock_guard lk(mu_);
    calls_.push_back({"WalkAll", {std::string(root)}});
    if (fail) return {{}, fail};
    std::vector<uint32_t> base = Key(std::string(root));
    std::vector<snmp::SnmpVariable> out;
    for (auto it = vars_.upper_bound(base); it != vars_.end(); ++it) {
      if (it->first.size() <= base.size() ||
          !std::equal(base.begin(), base.end(), it->first.begin())) {
        break;
      }
      out.push_back(it->second);
    }
    return {out, {}};
  }

  // An AgentConnection around this fake, for DeviceConn::mockSnmp.
  static std::shared_ptr<snmp::AgentConnection> Connection(std::shared_ptr<FakeSnmp> fake,
                                                           std::string ip = "192.0.2.1") {
    auto c = std::make_shared<snmp::AgentConnection>();
    c->operations = std::move(fake);
    c->IP = std::move(ip);
    return c;
  }

 private:
  static std::vector<uint32_t> Key(const std::string& oid) {
    auto r = snmp::ber::ParseOid(oid);
    return r.value;
  }
  static std::string Dotted(const std::string& oid) {
    return !oid.empty() && oid[0] == '.' ? oid : "." + oid;
  }
  mutable std::mutex mu_;
  std::map<std::vector<uint32_t>, snmp::SnmpVariable> vars_;
  std::vector<Call> calls_;
};

// A UDP agent on a loopback address and an ephemeral port, run on a thread of its own. Each
// request that decodes is recorded and given to the handler, whose replies are sent in order.
class ScriptedAgent {
 public:
  struct Reply {
    std::vector<uint8_t> bytes;
    bool fromOtherPort = false;          // sent from a second socket of the agent
    std::chrono::milliseconds delay{0};  // waited before sending
  };
  // The request and its 0-based position among all requests received.
  using Handler = std::function<std::vector<Reply>(const snmp::ber::Message& req, int index)>;

  explicit ScriptedAgent(Handler h, const std::string& host = "127.0.0.1")
      : handler_(std::move(h)) {
    auto s = platform::BindUdpSocket(host, 0);
    auto o = platform::BindUdpSocket(host, 0);
    bindErr = s.err ? s.err : o.err;
    if (bindErr) return;
    sock_ = std::move(s.value);
    other_ = std::move(o.value);
    auto local = sock_->LocalAddress();
    std::string text = local.value.String();
    port_ = static_cast<uint16_t>(std::stoi(text.substr(text.rfind(':') + 1)));
    auto [ctx, cancel] = WithCancel(Background());
    ctx_ = ctx;
    cancel_ = cancel;
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedAgent() {
    if (cancel_) cancel_();
    if (thread_.joinable()) thread_.join();
  }

  Error bindErr;
  uint16_t Port() const { return port_; }
  std::vector<snmp::ber::Message> Requests() const {
    std::lock_guard lk(mu_);
    return requests_;
  }

  // A Response to req with the variables; edit lets a test spoil a field first.
  static std::vector<uint8_t> Answer(const snmp::ber::Message& req,
                                     std::vector<snmp::SnmpVariable> vars,
                                     const std::function<void(snmp::ber::Message&)>& edit = {}) {
    snmp::ber::Message m;
    m.version = req.version;
    m.community = req.community;
    m.pduType = snmp::ber::kResponse;
    m.requestId = req.requestId;
    m.variables = std::move(vars);
    if (edit) edit(m);
    return snmp::ber::EncodeMessage(m).value;
  }

 private:
  void Run() {
    std::vector<uint8_t> buf(70000);
    int index = 0;
    while (!ctx_.Done()) {
      auto d = sock_->RecvFrom(buf, Clock::now() + std::chrono::seconds(60), ctx_);
      if (d.err) continue;
      auto msg = snmp::ber::DecodeMessage(std::span(buf.data(), d.value.size));
      if (msg.err) continue;
      {
        std::lock_guard lk(mu_);
        requests_.push_back(msg.value);
      }
      for (const Reply& r : handler_(msg.value, index)) {
        if (r.delay.count() > 0 && ctx_.WaitFor(r.delay)) return;
        auto& s = r.fromOtherPort ? other_ : sock_;
        (void)s->SendTo(r.bytes, d.value.from);
      }
      ++index;
    }
  }

  Handler handler_;
  std::unique_ptr<platform::UdpSocket> sock_, other_;
  uint16_t port_ = 0;
  Context ctx_;
  CancelFunc cancel_;
  mutable std::mutex mu_;
  std::vector<snmp::ber::Message> requests_;
  std::thread thread_;
};

}  // namespace cv::fakes
