/*
 * Runs the setup dialogue against fakes. ParsePortCheck and the checks on each question decide
 * which answers are refused, and with which exact message. buildRequest turns an answer map into a
 * checkrun::CheckRequest. Run asks the questions over a scripted console, and collectUserConfig
 * joins this with the saved selection and the start confirmation. FakeEnv supplies the console
 * lines, the files and the context, and its read count includes refused lines. Where the dialogue
 * ends the process, the fake throws Exited with the status.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "fakes/fake_env.h"
#include "interactive/dialogue.h"
#include "interactive/interactive.h"
#include "report/savedconfig.h"
#include "term/term.h"

namespace cv::interactive {
namespace {

using testing_env::Exited;
using testing_env::ExpectGolden;
using testing_env::FakeEnv;
using testing_env::FullRequest;
using testing_env::WorkPath;

// Each answer is checked twice: once through ParsePortCheck and once through buildRequest's copy
// of the result. Spaces around the host, colon and commas are dropped and empty list items are
// skipped. A leading "+" or leading zeros still read as the number, so "+9263,,9264 ,065535" gives
// 9263, 9264, 65535. A colon or comma with nothing after it gives no port list at all. An IPv6
// host always comes out in square brackets.
TEST(ParsePortCheckTest, HostsAndPortsAsRfc3986WritesThem) {
  struct Case {
    std::string answer;
    std::string host;
    std::optional<std::vector<int>> ports;
  } cases[] = {
      {"", "", std::nullopt},
      {"   ", "", std::nullopt},
      {" 10.0.0.5 ", "10.0.0.5", std::nullopt},
      {"10.0.0.5:9263, 9265", "10.0.0.5", std::vector<int>{9263, 9265}},
      {"10.0.0.5:", "10.0.0.5", std::nullopt},
      {"10.0.0.5:,", "10.0.0.5", std::nullopt},
      {"edge : +9263,,9264 ,065535,1", "edge", std::vector<int>{9263, 9264, 65535, 1}},
      {"print-01.corp.example.", "print-01.corp.example.", std::nullopt},
      {"[2001:db8::20]:631,9100", "[2001:db8::20]", std::vector<int>{631, 9100}},
      {"[2001:db8::20]", "[2001:db8::20]", std::nullopt},
      {"[fe80::1%eth0]:631", "[fe80::1%eth0]", std::vector<int>{631}},
      // A bare IPv6 address is all host: its last group is no port.
      {"fe80::1", "[fe80::1]", std::nullopt},
      {"fe80::1:9263", "[fe80::1:9263]", std::nullopt},
      {"::ffff:10.0.0.5", "[::ffff:10.0.0.5]", std::nullopt},
  };
  for (const auto& c : cases) {
    Result<PortTarget> t = ParsePortCheck(c.answer);
    ASSERT_FALSE(t.err) << c.answer << ": " << t.err.Message();
    EXPECT_EQ(t.value.host, c.host) << c.answer;
    EXPECT_EQ(t.value.ports, c.ports) << c.answer;
    checkrun::CheckRequest r = buildRequest({{"port_check", c.answer}});
    EXPECT_EQ(r.PortCheckHost, c.host) << c.answer;
    EXPECT_EQ(r.PortCheckPorts, c.ports) << c.answer;
    // CheckPorts follows the host alone: a blank answer turns the port check off, and a host
    // without ports turns it on.
    EXPECT_EQ(r.CheckPorts, !c.host.empty()) << c.answer;
  }
}

// A port that is not digits after one optional sign is quoted as typed ("12a", "+-5"). A number
// outside 1 to 65535 is reported as a number, even 0, a negative one or one with 11 digits. The
// host refusals cover a bad octet, a zero-led octet, an all-digit last label, an underscore, a
// hyphen at a label's edge, an empty label, a space, non-ASCII letters and a 64-character label.
// The quoted host drops the escape byte.
TEST(ParsePortCheckTest, RefusesWhatCannotBeRight) {
  const std::string range = ": ports are numbers from 1 to 65535";
  const std::string neither = " is neither an IP address nor a host name";
  struct Case {
    std::string answer;
    std::string why;
  } cases[] = {
      {"10.0.0.5:9263, x ,9265", "\"x\" is not a port" + range},
      {"edge:12a", "\"12a\" is not a port" + range},
      {"edge:+-5", "\"+-5\" is not a port" + range},
      {"edge:99999", "port 99999 is out of range" + range},
      {"edge:99999999999", "port 99999999999 is out of range" + range},
      {"edge:-5", "port -5 is out of range" + range},
      {"edge:0", "port 0 is out of range" + range},
      {"192.168.1.300", "\"192.168.1.300\"" + neither},
      {"192.168.1.300:631", "\"192.168.1.300\"" + neither},
      {"010.0.0.5", "\"010.0.0.5\"" + neither},
      {"printer.10", "\"printer.10\"" + neither},
      {"print_01", "\"print_01\"" + neither},
      {"-edge", "\"-edge\"" + neither},
      {"edge-.corp", "\"edge-.corp\"" + neither},
      {"a..b", "\"a..b\"" + neither},
      {"edge one", "\"edge one\"" + neither},
      {"dr\u00fccker", "\"dr\u00fccker\"" + neither},
      {std::string(64, 'a'), "\"" + std::string(64, 'a') + "\"" + neither},
      {"edge\x1b[2J:631", "\"edge[2J\"" + neither},
      {":9263", "a host name or IP address is needed before the ports"},
      {"[2001:db8::20:631", "\"[2001:db8::20:631\": \"]\" is missing after the IPv6 address"},
      {"[10.0.0.5]:631", "\"[10.0.0.5]\" is not an IPv6 address in square brackets"},
      {"[::1]631", "\"[::1]631\": only \":\" and the ports may follow \"]\""},
      {"fe80::1:9263,9264",
       "\"fe80::1:9263,9264\" is neither an IP address nor a host name with ports (write an IPv6 "
       "address with ports as [address]:port)"},
  };
  for (const auto& c : cases) {
    Result<PortTarget> t = ParsePortCheck(c.answer);
    EXPECT_EQ(t.err.Message(), c.why) << c.answer;
    // What cannot be right is not run.
    EXPECT_FALSE(buildRequest({{"port_check", c.answer}}).CheckPorts) << c.answer;
  }
  // The longest host name, 253 characters in labels of 63.
  std::string label(63, 'a');
  // Three 63-character labels, one of 61 and three dots make 189 + 61 + 3 = 253 characters, which
  // is accepted. One more "b" makes 254 and is refused, although that 62-character label is legal
  // on its own.
  std::string longest = label + "." + label + "." + label + "." + std::string(61, 'b');
  EXPECT_FALSE(ParsePortCheck(longest).err);
  EXPECT_TRUE(ParsePortCheck(longest + "b").err);
}

// The find_if result is dereferenced unchecked, so key must name one of the questions.
const PromptDef& Question(const std::vector<PromptDef>& q, std::string_view key) {
  return *std::find_if(q.begin(), q.end(), [&](const auto& p) { return p.key == key; });
}

// A check returns empty to accept and the message to refuse. A region is one of five, trimmed and
// case-blind ("Ca" passes), and a list is refused with the trimmed text quoted. The printer
// address takes bare or bracketed IPv6, but no port and no brackets around a name.
TEST(QuestionChecksTest, RegionAndPrinterAddress) {
  std::vector<PromptDef> q = Questions();
  const std::string region =
      " is not a cloud region: enter one of us, eu, uk, au, ca, or leave it blank for all regions";
  const std::string neither = " is neither an IP address nor a host name";
  struct Case {
    std::string key;
    std::string answer;
    std::string why;  // empty: accepted
  } cases[] = {
      {"check_cloud", "", ""},
      {"check_cloud", " eu ", ""},
      {"check_cloud", "EU", ""},
      {"check_cloud", "Ca", ""},
      {"check_cloud", "europe", "\"europe\"" + region},
      {"check_cloud", " us,eu ", "\"us,eu\"" + region},
      {"printer_ip", "", ""},
      {"printer_ip", " 192.0.2.10 ", ""},
      {"printer_ip", "2001:db8::20", ""},
      {"printer_ip", "[2001:db8::20]", ""},
      {"printer_ip", "printer.local", ""},
      {"printer_ip", "192.168.1.300", "\"192.168.1.300\"" + neither},
      {"printer_ip", "192.0.2.10:631", "\"192.0.2.10:631\"" + neither},
      {"printer_ip", "[printer]", "\"[printer]\"" + neither},
      {"port_check", "edge:99999", "port 99999 is out of range: ports are numbers from 1 to 65535"},
  };
  for (const auto& c : cases) {
    const PromptDef& p = Question(q, c.key);
    ASSERT_TRUE(p.check) << c.key;
    EXPECT_EQ(p.check(c.answer), c.why) << c.key << " " << c.answer;
  }
  EXPECT_FALSE(Question(q, "read_os_info").check) << "a yes/no answer is never wrong";
}

// No answers gives a default request. Text answers lose spaces and tabs but keep their case (" EU
// " becomes "EU"), and yes/no answers not given stay false.
TEST(BuildRequestTest, OtherAnswers) {
  checkrun::CheckRequest none = buildRequest({});
  EXPECT_EQ(none, checkrun::CheckRequest{});

  checkrun::CheckRequest r = buildRequest({{"read_os_info", true},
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
  // A printer address alone does not fill the list: protocols answered no leaves it unset.
  EXPECT_FALSE(buildRequest({{"printer_ip", "p"}, {"protocols", false}}).Protocols);
  // The printer checks bracket an IPv6 address themselves.
  EXPECT_EQ(buildRequest({{"printer_ip", " [2001:db8::20] "}}).PrinterIP, "2001:db8::20");
}

// An empty reply counts as yes, as does y or yes in any case. There is no trimming, so " y" is no,
// and so is every other word, "yeah" included.
TEST(RunTest, YesNoRules) {
  struct Case {
    std::string reply;
    bool yes;
  } cases[] = {{"", true},    {"y", true},   {"Y", true},  {"yes", true},
               {"YES", true}, {"yEs", true}, {"n", false}, {"yeah", false},
               {"ok", false}, {" y", false}, {"no", false}};
  for (const auto& c : cases) EXPECT_EQ(IsYes(c.reply), c.yes) << c.reply;
}

// The blank printer address leaves question 6 unasked, so five lines give five answers. The second
// script types a printer, so its sixth line answers the protocol prompt, whose text is then
// checked.
TEST(RunTest, SectionsConditionsAndPromptTexts) {
  FakeEnv f;
  f.console.AddLines({"n", "", "eu", "10.1.1.1:9263", "  "});
  term::Terminal t(f.console);
  auto got = interactive::Run(t, Background(), Questions());
  ASSERT_FALSE(got.err);
  EXPECT_EQ(got.value.size(), 5u) << "question 6 is skipped for a blank printer address";
  EXPECT_EQ(std::get<bool>(got.value.at("read_os_info")), false);
  EXPECT_EQ(std::get<bool>(got.value.at("check_web_gateways")), true);
  // Run keeps the typed text as it was; trimming is buildRequest's work.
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

// The context ends before Run starts. BlockWhenEmpty makes a read past the queued line wait
// instead of ending the input, so only the context can stop the run, and the error must be
// kCanceled.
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

// Each refused line gets an error and the same question again. The bad region, the bad port and
// the bad address each cost one extra read, so six questions take nine reads.
TEST(RunTest, ARefusedAnswerIsExplainedAndAskedAgain) {
  FakeEnv f;
  f.console.AddLines({"", "", "europe", "eu", "10.0.0.5:99999", "[2001:db8::20]:631,9100",
                      "192.168.1.300", "192.0.2.10", ""});
  term::Terminal t(f.console);
  auto got = interactive::Run(t, Background(), Questions());
  ASSERT_FALSE(got.err);
  EXPECT_EQ(f.console.Reads(), 9);
  EXPECT_EQ(TextAnswer(got.value, "check_cloud"), "eu");
  EXPECT_EQ(TextAnswer(got.value, "port_check"), "[2001:db8::20]:631,9100");
  EXPECT_EQ(TextAnswer(got.value, "printer_ip"), "192.0.2.10");
  ExpectGolden("questions_refused.txt", f.console.Output());

  // Refused until the input ends: the end is the error, nothing wrong is answered.
  FakeEnv g;
  // Both region lines are refused and the input then ends. Run returns kNotFound and records no
  // region.
  g.console.AddLines({"", "", "europe", "mars"});
  term::Terminal t2(g.console);
  auto ended = interactive::Run(t2, Background(), Questions());
  ASSERT_TRUE(ended.err);
  EXPECT_TRUE(ended.err.Is(ErrorKind::kNotFound));
  EXPECT_EQ(ended.value.count("check_cloud"), 0u);
}

// A blank or all-space line keeps the default, "-" (even with spaces around it) clears a text
// answer, and typed text replaces it. In the second case the cleared printer skips the protocol
// question, so only five keys come back. In the first, the kept printer asks it again and its
// default no stays.
TEST(RunTest, DefaultsKeptByABlankLineAndClearedByADash) {
  std::vector<PromptDef> q = WithDefaults(Questions(), {{"read_os_info", false},
                                                        {"check_cloud", "uk"},
                                                        {"port_check", "edge:631"},
                                                        {"printer_ip", "192.0.2.10"},
                                                        {"protocols", false}});
  struct Case {
    std::vector<std::string> lines;
    Answers want;
  } cases[] = {
      {{"", "", "", " ", "", ""},
       {{"read_os_info", false},
        {"check_web_gateways", true},
        {"check_cloud", "uk"},
        {"port_check", "edge:631"},
        {"printer_ip", "192.0.2.10"},
        {"protocols", false}}},
      {{"y", "n", "-", " - ", "-"},
       {{"read_os_info", true},
        {"check_web_gateways", false},
        {"check_cloud", ""},
        {"port_check", ""},
        {"printer_ip", ""}}},
      {{"", "", "eu", "edge", "192.0.2.99", "y"},
       {{"read_os_info", false},
        {"check_web_gateways", true},
        {"check_cloud", "eu"},
        {"port_check", "edge"},
        {"printer_ip", "192.0.2.99"},
        {"protocols", true}}},
  };
  for (const auto& c : cases) {
    FakeEnv f;
    f.console.AddLines(c.lines);
    term::Terminal t(f.console);
    auto got = interactive::Run(t, Background(), q);
    ASSERT_FALSE(got.err);
    EXPECT_EQ(got.value, c.want) << c.lines[2];
  }
  // A kept answer is checked like a typed one.
  FakeEnv f;
  // Enter keeps "mars", which is refused, and "eu" is then accepted. The input ends at the port
  // question, so the test reads only the region.
  f.console.AddLines({"", "", "", "eu"});
  term::Terminal t(f.console);
  auto got =
      interactive::Run(t, Background(), WithDefaults(Questions(), {{"check_cloud", "mars"}}));
  EXPECT_EQ(TextAnswer(got.value, "check_cloud"), "eu");
  EXPECT_NE(f.console.Output().find("(Enter keeps mars, - clears)\x1b[0m: \x1b[31mERROR\x1b[0m "
                                    "\"mars\" is not a cloud region"),
            std::string::npos);
}

// Unlike IsYes, ConfirmStart trims the reply, and it takes only an empty reply or y in either
// case: "yes" declines. A decline adds the goodbye line after the prompt.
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

// Stores r as the saved selection, as report::lastConfigFile's indented JSON with a fixed time
// stamp text.
void PutSaved(FakeEnv& f, const checkrun::CheckRequest& r) {
  report::lastConfigFile saved{r, "20261215101010"};
  f.files.Put(kSavedPath, *json::MarshalIndent(saved));
}

// With no saved file there is no offer. Five questions and the confirmation make six reads.
TEST(CollectUserConfigTest, WithoutASavedSelectionAsksEveryQuestion) {
  FakeEnv f;
  f.console.AddLines({"y", "n", "", "", "", ""});
  checkrun::CheckRequest r = collectUserConfig(f.env, Questions());
  EXPECT_TRUE(r.ReadOSInfo);
  EXPECT_FALSE(r.CheckWebGateways);
  EXPECT_EQ(f.console.Reads(), 6);
  std::string out = f.console.Output();
  EXPECT_EQ(out.find("Last Saved Configuration"), std::string::npos);
  EXPECT_EQ(out.find("Use last saved"), std::string::npos);
  ExpectGolden("dialogue_fresh.txt", out);
}

// Enter accepts the offer and Enter confirms the start. The summary comes before the offer and
// lists deep SSL inspection, which no question sets, and the request keeps it as saved.
TEST(CollectUserConfigTest, TheSavedSelectionIsOfferedAndUsed) {
  FakeEnv f;
  checkrun::CheckRequest saved = FullRequest();
  saved.RunSSLChecks = true;
  PutSaved(f, saved);
  f.console.AddLines({"", ""});
  checkrun::CheckRequest r = collectUserConfig(f.env, Questions());
  EXPECT_EQ(r, saved);
  EXPECT_EQ(f.console.Reads(), 2);
  std::string out = f.console.Output();
  EXPECT_NE(out.find("\x1b[94mFrom: \x1b[0m" + kSavedPath + "\n"), std::string::npos);
  EXPECT_NE(out.find(" . Run deep SSL Inspection checks:"), std::string::npos);
  EXPECT_LT(out.find("SUMMARY"), out.find("Use last saved configuration (y), or create new (n)"));
  ExpectGolden("dialogue_saved.txt", out);
}

TEST(CollectUserConfigTest, ANewSelectionStartsFromTheSavedOne) {
  // Enter keeps every saved answer; only the printer is typed anew.
  FakeEnv f;
  checkrun::CheckRequest saved = FullRequest();
  saved.PortCheckHost = "[2001:db8::20]";
  saved.PortCheckPorts = std::vector<int>{631, 9100};
  saved.CheckWebGateways = false;
  PutSaved(f, saved);
  // The reads are the declined offer, six questions with the saved answers as defaults, and the
  // confirmation: eight in all.
  f.console.AddLines({"n", "", "", "", "", "192.0.2.99", "", ""});
  checkrun::CheckRequest r = collectUserConfig(f.env, Questions());
  checkrun::CheckRequest want = saved;
  want.PrinterIP = "192.0.2.99";
  EXPECT_EQ(r, want);
  EXPECT_EQ(f.console.Reads(), 8);
  ExpectGolden("dialogue_saved_defaults.txt", f.console.Output());

  // "-" clears a saved text: no printer, so no protocol question.
  FakeEnv g;
  PutSaved(g, FullRequest());
  // "n", two kept yes/no answers, three clears and the confirmation make seven reads. The result
  // is what the two yes answers alone build.
  g.console.AddLines({"n", "", "", "-", "-", "-", ""});
  checkrun::CheckRequest cleared = collectUserConfig(g.env, Questions());
  EXPECT_EQ(cleared, buildRequest({{"read_os_info", true}, {"check_web_gateways", true}}));
  EXPECT_EQ(g.console.Reads(), 7);
}

// buildRequest must invert SavedAnswers, with or without the printer and protocols.
TEST(CollectUserConfigTest, SavedAnswersGiveTheSavedRequest) {
  checkrun::CheckRequest noPrinter = FullRequest();
  noPrinter.PrinterIP.clear();
  noPrinter.Protocols.reset();
  checkrun::CheckRequest noProtocols = FullRequest();
  noProtocols.Protocols.reset();
  checkrun::CheckRequest v6 = FullRequest();
  v6.PortCheckHost = "fe80::1";  // bare, as an edited file may hold it
  v6.PortCheckPorts = std::vector<int>{631};
  for (const checkrun::CheckRequest& saved : {FullRequest(), noPrinter, noProtocols}) {
    EXPECT_EQ(buildRequest(SavedAnswers(saved)), saved);
  }
  // A bare IPv6 host is bracketed in the port answer, so the answer parses back to the same ports.
  EXPECT_EQ(PortCheckText(v6), "[fe80::1]:631");
  EXPECT_EQ(buildRequest(SavedAnswers(v6)).PortCheckPorts, v6.PortCheckPorts);
  // Without a saved printer the protocol question keeps its "y".
  EXPECT_EQ(SavedAnswers(noPrinter).count("protocols"), 0u);
}

// A saved selection that fails a check is not offered. Each failing answer is reported, and the
// questions start with the saved answers as defaults.
TEST(CollectUserConfigTest, ASavedSelectionThatCannotBeRightIsAskedAgain) {
  FakeEnv f;
  checkrun::CheckRequest saved = FullRequest();
  saved.CheckCloudRegion = "europe";
  saved.PortCheckPorts = std::vector<int>{99999};
  PutSaved(f, saved);
  // Enter at the region and the ports keeps what is refused; then "eu" and "-".
  f.console.AddLines({"", "", "", "eu", "", "-", "", "", ""});
  checkrun::CheckRequest r = collectUserConfig(f.env, Questions());
  checkrun::CheckRequest want = FullRequest();
  want.CheckCloudRegion = "eu";
  want.CheckPorts = false;
  want.PortCheckHost.clear();
  want.PortCheckPorts.reset();
  EXPECT_EQ(r, want);
  std::string out = f.console.Output();
  EXPECT_EQ(out.find("Use last saved configuration"), std::string::npos);
  EXPECT_NE(out.find("\x1b[31mERROR\x1b[0m the saved configuration cannot be used as it is: "
                     "\"europe\" is not a cloud region"),
            std::string::npos);
  EXPECT_NE(out.find("\x1b[31mERROR\x1b[0m the saved configuration cannot be used as it is: "
                     "port 99999 is out of range"),
            std::string::npos);
}

// Declining at the confirmation throws Exited with status 0, both after accepting the saved
// selection and after five questions answered with defaults.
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

// Each script stops at a blocking read: the third question, the offer, or the confirmation. The
// thread then ends the context, and the dialogue must exit with status 1 and print no error.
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
    // Destroying a joinable std::thread terminates the program, so each case joins its thread.
    interrupt.join();
    EXPECT_EQ(f.console.Output().find("ERROR"), std::string::npos) << "Ctrl+C ends quietly";
  }
  // The end of input says so, at a question, at the offer and at the confirmation.
  struct End {
    bool saved;
    std::vector<std::string> lines;
  } ends[] = {{false, {"y", "y"}}, {true, {}}, {false, {"", "", "", "", ""}}};
  // The same scripts without blocking end the input at the same three points. Each must exit with
  // status 1, and its output must end with the end-of-input error on a line of its own.
  for (const auto& c : ends) {
    FakeEnv f;
    if (c.saved) PutSaved(f, FullRequest());
    f.console.AddLines(c.lines);
    try {
      collectUserConfig(f.env, Questions());
      ADD_FAILURE() << "returned";
    } catch (const Exited& e) {
      EXPECT_EQ(e.status, 1);
    }
    std::string out = f.console.Output();
    const std::string tail = ": \n\x1b[31mERROR\x1b[0m no answer: standard input ended\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  }
}

// Malformed JSON, a wrongly typed field, a failed read or a failed working-directory lookup all
// mean no saved selection. There is no summary, and there are six reads, as with no file at all.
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
}  // namespace cv::interactive
