// SNMP operations that answer from a script and record what they were asked.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/snmp.h"

namespace cv::fakes {

class FakeSnmpOps : public snmp::SnmpOperations {
 public:
  // Get answers one variable per asked OID: the scripted variable, or noSuchObject.
  std::map<std::string, snmp::SnmpVariable> objects;
  // Get of an OID listed here fails with the error.
  std::map<std::string, Error> getErrors;
  // WalkAll answers the scripted list for the root exactly as asked (unlisted roots: empty).
  std::map<std::string, std::vector<snmp::SnmpVariable>> walks;
  std::map<std::string, Error> walkErrors;

  static snmp::SnmpVariable Int(std::string name, int64_t v) {
    return {std::move(name), snmp::kInteger, v};
  }
  static snmp::SnmpVariable Counter(std::string name, uint64_t v) {
    return {std::move(name), snmp::kCounter32, v};
  }
  static snmp::SnmpVariable Octets(std::string name, std::string v) {
    return {std::move(name), snmp::kOctetString, std::move(v)};
  }
  static snmp::SnmpVariable Of(std::string name, uint8_t tag) {
    return {std::move(name), tag, std::monostate{}};
  }

  Result<snmp::SnmpResponse> Get(const std::vector<std::string>& oids) override {
    std::lock_guard lk(mu_);
    gets_.push_back(oids);
    snmp::SnmpResponse resp;
    for (const std::string& oid : oids) {
      if (auto e = getErrors.find(oid); e != getErrors.end()) return {{}, e->second};
      if (auto o = objects.find(oid); o != objects.end()) {
        resp.Variables.push_back(o->second);
      } else {
        resp.Variables.push_back(Of(oid, snmp::kNoSuchObject));
      }
    }
    return {std::move(resp), Error()};
  }

  Result<snmp::SnmpResponse> GetNext(const std::vector<std::string>& oids) override {
    std::lock_guard lk(mu_);
    getNexts_.push_back(oids);
    return {{}, Error::New("GetNext not scripted")};
  }

  Result<std::vector<snmp::SnmpVariable>> WalkAll(std::string_view root) override {
    std::lock_guard lk(mu_);
    walked_.emplace_back(root);
    if (auto e = walkErrors.find(std::string(root)); e != walkErrors.end()) return {{}, e->second};
    if (auto w = walks.find(std::string(root)); w != walks.end()) return {w->second, Error()};
    return {{}, Error()};
  }

  std::vector<std::vector<std::string>> Gets() const {
    std::lock_guard lk(mu_);
    return gets_;
  }
  std::vector<std::string> Walked() const {
    std::lock_guard lk(mu_);
    return walked_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::vector<std::string>> gets_;
  std::vector<std::vector<std::string>> getNexts_;
  std::vector<std::string> walked_;
};

}  // namespace cv::fakes
