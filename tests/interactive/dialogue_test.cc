#include <gtest/gtest.h>

#include "interactive/interactive.h"
#include "interactive/savedconfig.h"
#include "interactive/term.h"
#include "interactive/ui.h"
#include "test_env.h"

namespace cv::ui {
namespace {

using interactive::Answers;
using testing_env::Exited;
using testing_env::ExpectGolden;
using testing_env::FakeEnv;
using testing_env::WorkPath;

TEST(BuildRequestTest, PortCheckSplitting) {
  struct Case {
    std::string answer;
    std::string host;
    std::optional<std::vector<int>> ports;
  } cases[] = {
      {"", "", std::nullopt},
      {"   ", "", std::nullopt},
      {" 10.0.0.5 ", "10.0.0.5", std::nullopt},
      {"10.0.0.5:9263, x ,9265", "10.0.0.5", std::vector<int>{9263, 9265}},
      {"10.0.0.5:", "10.0.0.5", std::nullopt},
      {"edge : +9263,-1,,9264 ,99999999999,+-5, 12a", "edge", std::vector<int>{9263, -1, 9264}},
      {"fe80::1", "fe80", std::nullopt},
      {"fe80::1:9263", "fe80", std::nullopt},
      {":9263", "", std::vector<int>{9263}},
  };
  for (const auto& c : cases) {
    Answers a{{"port_check", c.answer}};
    types::CheckRequest r = buildRequest(a);
    EXPECT_EQ(r.PortCheckHost, c.host) << c.answer;
    EXPECT_EQ(r.PortCheckPorts, c.ports) << c.answer;
    EXPECT_EQ(r.CheckPorts, !c.host.empty()) << c.answer;
  }
}

TEST(BuildRequestTest, OtherAnswers) {
  types::CheckRequest none = buildRequest({});
  EXPECT_EQ(none, types::CheckRequest{});

  types::CheckRequest r = buildRequest({{"read_os_info", true},
                                        {"check_web_gateways", true},
                                        {"check_cloud", " EU "},
                                        {"printer_ip", " 192.0.2.10\t"},
                                        {"protocols", true}});
  EXPECT_TRUE(r.ReadOSInfo);
  EXPECT_TRUE(r.CheckWebGateways);
  EXPECT_FALSE(r.RunSSLChecks);
  EXPECT_FALSE(r.CheckIot);
  EXPECT_EQ(r.CheckCloudRegion, "EU");
  EXPECT_EQ(r.PrinterIP, "192.0.2.10");
  EXPECT_EQ(r.Protocols, (std::vector<std::string>{"RAW Port 9100", "IPP Port 631", "SNMP"}));
  // Protocols need a printer address.
  EXPECT_FALSE(buildRequest({{"printer_ip", "  "}, {"protocols", true}}).Protocols);
  EXPECT_FALSE(buildRequest({{"printer_ip", "p"}, {"protocols", false}}).Protocols);
}

TEST(RunTest, YesNoRules) {
  struct Case {
    std::string reply;
    bool yes;
  } cases[] = {{"", true},    {"y", true},   {"Y", true},  {"yes", true},
               {"YES", true}, {"yEs", true}, {"n", false}, {"yeah", false},
               {"ok", false}, {" y", false}, {"no", false}};
  for (const auto& c : cases) EXPECT_EQ(interactive::IsYes(c.reply), c.yes) << c.reply;
}

TEST(RunTest, SectionsConditionsAndPromptTexts) {
  FakeEnv f;
  f.console.AddLines({"n", "", "eu", "10.1.1.1:9263", "  "});
  term::Terminal t(f.console);
  auto got = interactive::Run(t, Background(), Questions());
  ASSERT_FALSE(got.err);
  EXPECT_EQ(got.value.size(), 5u) << "question 6 is skipped for a blank printer address";
  EXPECT_EQ(std::get<bool>(got.value.at("read_os_info")), false);
  EXPECT_EQ(std::get<bool>(got.value.at("check_web_gateways")), true);
  EXPECT_EQ(std::get<std::string>(got.value.at("printer_ip")), "  ");
  ExpectGolden("questions_no_printer.txt", f.console.Output());

  FakeEnv g;
  g.console.AddLines({"", "", "", "", "192.0.2.10", "yes"});
  term::Terminal t2(g.console);
  auto all = interactive::Run(t2, Background(), Questions());
  ASSERT_FALSE(all.err);
  EXPECT_EQ(std::get<bool>(all.value.at("protocols")), true);
  EXPECT_NE(g.console.Output().find(
                "\x1b[39m6. Check printer communication (SNMP) and print protocol (RAW 9100, IPP) "
                "methods? (y/n, Default is y)\x1b[0m: "),
            std::string::npos);
}

TEST(RunTest, AnEndedContextEndsTheQuestions) {
  FakeEnv f;
  f.console.AddLines({"y"});
  f.console.BlockWhenEmpty();
  auto [ctx, cancel] = WithCancel(Background());
  cancel();
  term::Terminal t(f.console);
  auto got = interactive::Run(t, ctx, Questions());
  ASSERT_TRUE(got.err);
  EXPECT_TRUE(got.err.Is(ErrorKind::kCanceled));
}

types::CheckRequest FullRequest() {
  types::CheckRequest r;
  r.ReadOSInfo = true;
  r.CheckWebGateways = true;
  r.CheckCloudRegion = "uk";
  r.CheckPorts = true;
  r.PortCheckHost = "10.0.0.5";
  r.PortCheckPorts = std::vector<int>{9263, 9265};
  r.PrinterIP = "192.0.2.10";
  r.Protocols = std::vector<std::string>{"RAW Port 9100", "IPP Port 631", "SNMP"};
  return r;
}

TEST(SummaryTest, Golden) {
  struct Case {
    std::string name;
    types::CheckRequest request;
  };
  std::vector<Case> cases;
  cases.push_back({"summary_empty.txt", {}});
  cases.push_back({"summary_full.txt", FullRequest()});
  types::CheckRequest odd;
  odd.RunSSLChecks = true;
  odd.CheckIot = true;
  odd.CheckPorts = true;
  odd.PortCheckHost = "edge\x1b[2J";  // from an edited saved selection
  odd.PrinterIP = "p";
  cases.push_back({"summary_saved_flags.txt", odd});
  for (const auto& c : cases) {
    FakeEnv f;
    term::Terminal t(f.console);
    PrintSummary(t, c.request);
    ExpectGolden(c.name, f.console.Output());
  }
}

TEST(ConfirmStartTest, Answers) {
  struct Case {
    std::string reply;
    bool start;
  } cases[] = {{"", true}, {"y", true}, {"Y", true}, {" y ", true}, {"yes", false}, {"n", false}};
  for (const auto& c : cases) {
    FakeEnv f;
    f.console.AddLines({c.reply});
    term::Terminal t(f.console);
    auto r = ConfirmStart(t, Background());
    ASSERT_FALSE(r.err);
    EXPECT_EQ(r.value, c.start) << c.reply;
    std::string prompt = "\x1b[39mStart checks? (y/n, Default is Y)\x1b[0m: ";
    EXPECT_EQ(f.console.Output(),
              c.start ? prompt : prompt + "\x1b[1m\nProcess Aborted. Goodbye!\x1b[0m\n");
  }
}

const std::string kSavedPath = WorkPath("logs/last-config.json");

void PutSaved(FakeEnv& f, const types::CheckRequest& r) {
  savedconfig::lastConfigFile saved{r, "20261215101010"};
  f.files.Put(kSavedPath, *json::MarshalIndent(saved));
}

TEST(CollectUserConfigTest, WithoutASavedSelectionAsksEveryQuestion) {
  FakeEnv f;
  f.console.AddLines({"y", "n", "", "", "", ""});
  types::CheckRequest r = collectUserConfig(f.env, Questions());
  EXPECT_TRUE(r.ReadOSInfo);
  EXPECT_FALSE(r.CheckWebGateways);
  EXPECT_EQ(f.console.Reads(), 6);
  std::string out = f.console.Output();
  EXPECT_EQ(out.find("Last Saved Configuration"), std::string::npos);
  EXPECT_EQ(out.find("Use last saved"), std::string::npos);
  ExpectGolden("dialogue_fresh.txt", out);
}

TEST(CollectUserConfigTest, TheSavedSelectionIsOfferedAndUsed) {
  FakeEnv f;
  types::CheckRequest saved = FullRequest();
  saved.RunSSLChecks = true;
  PutSaved(f, saved);
  f.console.AddLines({"", ""});
  types::CheckRequest r = collectUserConfig(f.env, Questions());
  EXPECT_EQ(r, saved);
  EXPECT_EQ(f.console.Reads(), 2);
  std::string out = f.console.Output();
  EXPECT_NE(out.find("\x1b[94mFrom: \x1b[0m" + kSavedPath + "\n"), std::string::npos);
  EXPECT_NE(out.find(" . Run deep SSL Inspection checks:"), std::string::npos);
  EXPECT_LT(out.find("SUMMARY"), out.find("Use last saved configuration (y), or create new (n)"));
  ExpectGolden("dialogue_saved.txt", out);
}

TEST(CollectUserConfigTest, DecliningTheSavedSelectionAsksAgain) {
  FakeEnv f;
  PutSaved(f, FullRequest());
  f.console.AddLines({"n", "n", "n", "", "", "", ""});
  types::CheckRequest r = collectUserConfig(f.env, Questions());
  EXPECT_EQ(r, buildRequest({{"read_os_info", false}, {"check_web_gateways", false}}));
  EXPECT_EQ(f.console.Reads(), 7);
}

TEST(CollectUserConfigTest, DecliningTheStartEndsWithStatusZero) {
  for (bool saved : {false, true}) {
    FakeEnv f;
    if (saved) PutSaved(f, FullRequest());
    if (saved) {
      f.console.AddLines({"y", "no"});
    } else {
      f.console.AddLines({"", "", "", "", "", "no"});
    }
    try {
      collectUserConfig(f.env, Questions());
      ADD_FAILURE() << "returned";
    } catch (const Exited& e) {
      EXPECT_EQ(e.status, 0);
    }
    EXPECT_NE(f.console.Output().find("Process Aborted. Goodbye!"), std::string::npos);
  }
}

TEST(CollectUserConfigTest, AnUnanswerableQuestionEndsWithStatusOne) {
  // Ctrl+C at the third question, at the offer, and at the confirmation.
  struct Case {
    bool saved;
    std::vector<std::string> lines;
  } cases[] = {{false, {"y", "y"}}, {true, {}}, {false, {"", "", "", "", ""}}};
  for (const auto& c : cases) {
    FakeEnv f;
    if (c.saved) PutSaved(f, FullRequest());
    f.console.AddLines(c.lines);
    f.console.BlockWhenEmpty();
    auto [ctx, cancel] = WithCancel(Background());
    f.env.ctx = ctx;
    std::thread interrupt([cancel = cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      cancel();
    });
    try {
      collectUserConfig(f.env, Questions());
      ADD_FAILURE() << "returned";
    } catch (const Exited& e) {
      EXPECT_EQ(e.status, 1);
    }
    interrupt.join();
  }
  // The end of input counts the same.
  FakeEnv eof;
  try {
    collectUserConfig(eof.env, Questions());
    ADD_FAILURE() << "returned";
  } catch (const Exited& e) {
    EXPECT_EQ(e.status, 1);
  }
}

TEST(CollectUserConfigTest, AnUnusableSavedSelectionIsNotOffered) {
  struct Case {
    std::string name;
    std::function<void(FakeEnv&)> setup;
  } cases[] = {
      {"malformed", [](FakeEnv& f) { f.files.Put(kSavedPath, "{\"config\": "); }},
      {"wrong type",
       [](FakeEnv& f) { f.files.Put(kSavedPath, R"({"config":{"ReadOSInfo":"y"}})"); }},
      {"unreadable",
       [](FakeEnv& f) {
         f.files.Put(kSavedPath, "{}");
         f.files.Fail("read", kSavedPath, Error::New("permission denied"));
       }},
      {"no working dir", [](FakeEnv& f) { f.files.SetWorkingDirectoryError(Error::New("gone")); }},
  };
  for (const auto& c : cases) {
    FakeEnv f;
    c.setup(f);
    f.console.AddLines({"", "", "", "", "", ""});
    collectUserConfig(f.env, Questions());
    EXPECT_EQ(f.console.Output().find("Last Saved Configuration"), std::string::npos) << c.name;
    EXPECT_EQ(f.console.Reads(), 6) << c.name;
  }
}

}  // namespace
}  // namespace cv::ui
