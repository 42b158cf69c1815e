#include "checkrun/records.h"

#include <gtest/gtest.h>

#include "base/dump.h"
#include "base/json.h"

namespace cv::checkrun {
namespace {

TEST(FormatStatusTest, TagsAndColoursMatchedWithoutCase) {
  struct Case {
    std::string status, tag, colour;
  } cases[] = {
      {"", "", ""},
      {"ok", "\x1b[92m[OK]\x1b[0m", "\x1b[92m\x1b[0m"},
      {"OK", "\x1b[92m[OK]\x1b[0m", "\x1b[92m\x1b[0m"},
      {"Fail", "\x1b[31m[FAIL]\x1b[0m", "\x1b[31m\x1b[0m"},
      {"INFO", "\x1b[36m[INFO]\x1b[0m", "\x1b[36m\x1b[0m"},
      {"warn", "\x1b[33m[WARN]\x1b[0m", "\x1b[33m\x1b[0m"},
      {"SKIPPED", "\x1b[90m[SKIPPED]\x1b[0m", "\x1b[90m\x1b[0m"},
      {"NOT DETECTED", "\x1b[92m[NOT DETECTED]\x1b[0m", "\x1b[92m\x1b[0m"},
      {"OK Shorter than 15 characters", "\x1b[92m[OK Shorter than 15 characters]\x1b[0m",
       "\x1b[92m\x1b[0m"},
      {"ok shorter THAN 15 characters", "\x1b[92m[OK Shorter than 15 characters]\x1b[0m",
       "\x1b[92m\x1b[0m"},
      // The rows of a group that did not deliver.
      {"TIMEOUT", "\x1b[33m[TIMEOUT]\x1b[0m", "\x1b[33m\x1b[0m"},
      {"aborted", "\x1b[90m[ABORTED]\x1b[0m", "\x1b[90m\x1b[0m"},
      // Everything else, SUCCESS included, is the dark-grey fall-back.
      {"success", "\x1b[90m[INFO]\x1b[0m", "\x1b[90m\x1b[0m"},
      {"UNKNOWN", "\x1b[90m[INFO]\x1b[0m", "\x1b[90m\x1b[0m"},
      {" OK", "\x1b[90m[INFO]\x1b[0m", "\x1b[90m\x1b[0m"},
  };
  for (const auto& c : cases) {
    auto [tag, colour] = formatStatus(c.status);
    EXPECT_EQ(tag, c.tag) << c.status;
    EXPECT_EQ(colour, c.colour) << c.status;
  }
}

TEST(ResultJsonTest, ListsReferencesAndTheNetworkError) {
  NetworkCheckResult empty;
  EXPECT_EQ(*json::MarshalIndent(empty),
            R"({
  "DNSResolvers": null,
  "WebGateways": null,
  "CloudCheckResult": {
    "OK": false,
    "Error": "",
    "Region": "",
    "Endpoints": null
  },
  "IotCheckResult": {
    "OK": false,
    "Warning": "",
    "Broker": ""
  },
  "Error": null
})");

  NetworkCheckResult ran;
  ran.CloudCheckResult.Endpoints.emplace();  // created before filling, stayed empty
  ran.CloudCheckResult.Endpoints->push_back(
      {"https://id.example", true, "", "Identity & Auth", "US"});
  ran.WebGateways = std::vector<gateway::WebGatewayStatus>{{"Zscaler", "<on>", "ACTIVE", ""}};
  ran.Error = Error::New("unable to get DNS resolvers: boom");
  std::string j = *json::MarshalIndent(ran);
  EXPECT_NE(j.find(R"("Category": "Identity \u0026 Auth")"), std::string::npos) << j;
  EXPECT_NE(j.find(R"("RawStatus": "\u003con\u003e")"), std::string::npos) << j;
  EXPECT_NE(j.find("\"Error\": {}\n}"), std::string::npos) << j;
  EXPECT_EQ(j.find("boom"), std::string::npos) << "the error's text must stay out of the JSON";

  IPPCheckResult ipp;
  ipp.PrinterResults.emplace();
  ipp.Status = "SUCCESS";
  EXPECT_EQ(*json::MarshalIndent(ipp),
            "{\n  \"PrinterResults\": [],\n  \"Status\": \"SUCCESS\",\n  \"Error\": \"\"\n}");

  ProtocolCheckResult protocols;
  protocols.SNMPCheckResult = std::make_shared<SNMPCheckResult>();
  EXPECT_EQ(*json::MarshalIndent(protocols, 0),
            R"({"PrinterIP":"","IPPCheckResult":null,"SNMPCheckResult":{"MakeModel":"",)"
            R"("SupportedPDLs":"","Status":"","Error":""},"Raw9100CheckResult":null})");

  PrinterCheckResult printer;
  printer.PrinterErrorState = std::vector<std::string>{"lowToner"};
  EXPECT_EQ(*json::MarshalIndent(printer, 0),
            R"({"deviceStatus":"","printerStatus":"","printerErrorState":["lowToner"],)"
            R"("Status":"","Error":""})");
}

TEST(ResultJsonTest, CheckResultLeavesOutAbsentRecords) {
  CheckResult none;
  EXPECT_EQ(*json::MarshalIndent(none), "{}");
  CheckResult some;
  some.Network = std::make_shared<NetworkCheckResult>();
  some.Ports = std::make_shared<PortCheckingResult>();
  std::string j = *json::MarshalIndent(some, 0);
  EXPECT_EQ(j.find("\"basic\""), std::string::npos);
  EXPECT_EQ(j.find("\"printer\""), std::string::npos);
  EXPECT_EQ(j.substr(0, 12), R"({"network":{)");
  EXPECT_NE(j.find(R"(,"ports":{"EdgeNodePorts":null,"Status":"","Error":""}})"), std::string::npos)
      << j;
}

TEST(ResultJsonTest, RequestUsesFieldNamesAndNullForAbsentLists) {
  CheckRequest r;
  r.CheckPorts = true;
  r.PortCheckHost = "edge";
  r.PortCheckPorts = std::vector<int>{9263, -1};
  EXPECT_EQ(*json::MarshalIndent(r, 0),
            R"({"ReadOSInfo":false,"RunSSLChecks":false,"CheckWebGateways":false,)"
            R"("CheckCloudRegion":"","CheckIot":false,"CheckPorts":true,"PortCheckHost":"edge",)"
            R"("PortCheckPorts":[9263,-1],"PrinterIP":"","Protocols":null})");
}

TEST(ResultDumpTest, TheNetworkErrorShowsItsMessage) {
  NetworkCheckResult n;
  n.Error = Error::New("check aborted");
  EXPECT_NE(dump::Dump(n).find("Error:            \"check aborted\""), std::string::npos)
      << dump::Dump(n);
}

}  // namespace
}  // namespace cv::checkrun
