/*
 * Runs the root command from createRootCmd in-process and checks what reaches the user. The checks
 * cover format validation, where logs go for each format and -v, the subcommand and flag
 * requirements of groups, the group deadline, help output, the "/?" and --version aliases, and
 * config lookup in the context. Each run builds a fresh Config and passes it through the context
 * with WithConfig. Command output and error go to string streams, while cvlog writes to the
 * process streams, so some tests capture those instead. cvlog's output and level are global, so
 * every run puts them back to standard output and SUPPORT afterwards.
 */
#include "cli/root.h"

#include <gtest/gtest.h>

#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/cvlog.h"
#include "cli/config.h"
#include "cli/entry.h"

namespace cv::cli {
namespace {

struct ToolRun {
  Error err;
  std::string out, err_text;
};

// Builds a fresh root for each call, so no flag values or config carry over between runs in a
// test.
ToolRun RunTool(std::vector<std::string> args) {
  config::Config cfg;
  auto root = createRootCmd(&cfg);
  std::ostringstream out, err;
  root->SetOutput(&out, &err);
  root->SetContext(config::WithConfig(Background(), &cfg));
  ToolRun r;
  r.err = root->Execute(args);
  r.out = out.str();
  r.err_text = err.str();
  // -v and --format json move cvlog to standard error or to DEV; resetting here keeps one run from
  // changing where the next run's logs go.
  cvlog::SetOutput(cvlog::StandardOutput());
  cvlog::SetLevel(cvlog::Level::kSupport);
  return r;
}

// rfind starting at position 0 can only match at the start, e.g. "Error: x" with "Error:" gives 0,
// while "xError:" gives npos.
bool StartsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

TEST(RootTest, NoCommandNeedsInteractiveFlag) {
  ToolRun r = RunTool({});
  EXPECT_EQ(r.err.Message(), "please specify a command or use interactive mode with -i");
  EXPECT_TRUE(
      StartsWith(r.err_text,
                 "Error: please specify a command or use interactive mode with -i\n"
                 "Usage:\n  cv-compatibility-tool [flags]\n  cv-compatibility-tool [command]\n"))
      << r.err_text;
}

// Only the exact lowercase words "text" and "json" pass, whatever the command: "JSON", "xml" and
// an empty value are all rejected, whether the flag comes before or after the command.
TEST(RootTest, FormatIsCheckedCaseSensitivelyForEveryCommand) {
  struct Case {
    std::vector<std::string> args;
    bool rejected;
  };
  const Case cases[] = {
      {{"--format", "JSON", "basic"}, true},
      {{"--format=xml", "version"}, true},
      {{"basic", "--format", ""}, true},
      {{"--format", "json", "version"}, false},
      {{"--format", "xml", "network", "info"}, true},
      {{"--format", "xml", "printer", "--ip", "192.0.2.1", "ping", "--method", "none"}, true},
  };
  for (const Case& c : cases) {
    ToolRun r = RunTool(c.args);
    // A rejection is recognised by its message in the error stream, not by the returned Error
    // alone.
    bool rejected = r.err_text.find("invalid format value") != std::string::npos;
    // Only the first two arguments are printed, which is enough to tell the cases apart.
    EXPECT_EQ(rejected, c.rejected) << c.args[0] << " " << c.args[1] << ": " << r.err_text;
  }
  // The usage line in the error names the command that was run ("network info"), not the root.
  ToolRun n = RunTool({"--format", "Text", "network", "info"});
  EXPECT_TRUE(
      StartsWith(n.err_text,
                 "Error: invalid format value: \"Text\". Valid values are 'text' or 'json'\n"
                 "Usage:\n  cv-compatibility-tool network info [flags]\n"))
      << n.err_text;
  ToolRun r = RunTool({"--format", "JSON", "basic"});
  EXPECT_TRUE(
      StartsWith(r.err_text,
                 "Error: invalid format value: \"JSON\". Valid values are 'text' or 'json'\n"
                 "Usage:\n  cv-compatibility-tool basic [flags]\n"));
  // A rejected format stops the command before it writes any output.
  EXPECT_TRUE(r.out.empty());
}

TEST(RootTest, VersionAndVerboseLine) {
  EXPECT_EQ(RunTool({"version"}).out, "1.0.8\n");
  ::testing::internal::CaptureStderr();
  ToolRun r = RunTool({"-v", "version"});
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.out, "1.0.8\n");
  EXPECT_TRUE(
      StartsWith(log, "DEV: Running cv-compatibility-tool version: 1.0.8\n {\"src\":\"root.cc:"))
      << log;
}

// Where the log lines of a command go: text keeps standard output at SUPPORT, json moves them to
// standard error at the same level, -v moves them to standard error at DEV; under the groups too.
TEST(RootTest, LogStreamAndLevelFollowFormatAndVerboseUnderEveryGroup) {
  struct Case {
    std::vector<std::string> args;
    bool to_stderr, dev;
  };
  const std::vector<std::string> commands[] = {
      {"version"}, {"network", "info"}, {"printer", "--ip", "192.0.2.1", "ping"}};
  for (const auto& words : commands) {
    const Case cases[] = {
        {{}, false, false},
        {{"--format", "text"}, false, false},
        {{"--format", "json"}, true, false},
        {{"-v"}, true, true},
        {{"--format", "json", "--verbose"}, true, true},
    };
    for (const Case& c : cases) {
      std::vector<std::string> args = c.args;
      // The flags go before the command words, so they are parsed at the root and must still reach
      // commands nested one or two levels down.
      args.insert(args.end(), words.begin(), words.end());
      config::Config cfg;
      auto root = createRootCmd(&cfg);
      std::ostringstream out, err;
      root->SetOutput(&out, &err);
      root->SetContext(config::WithConfig(Background(), &cfg));
      Command* leaf = root.get();
      // Walks down by name to the command the words select; a word that matches no child leaves
      // leaf where it was.
      for (const std::string& w : words) {
        for (auto& child : leaf->Commands()) {
          if (child->Name() == w) leaf = child.get();
        }
      }
      // The real command is replaced by one that logs one line at each level, so only the routing
      // decides what appears and where.
      leaf->run = [](Command&, const Args&) {
        cvlog::Support("support line");
        cvlog::Dev("dev line");
        return Error();
      };
      ::testing::internal::CaptureStdout();
      ::testing::internal::CaptureStderr();
      // cvlog writes to the process's own stdout and stderr, not to the command's string streams,
      // so both are captured.
      Error e = root->Execute(args);
      std::string log_out = ::testing::internal::GetCapturedStdout();
      std::string log_err = ::testing::internal::GetCapturedStderr();
      cvlog::SetOutput(cvlog::StandardOutput());
      cvlog::SetLevel(cvlog::Level::kSupport);
      const std::string what = fmt::format("{}", fmt::join(args, " "));
      ASSERT_FALSE(e) << what << ": " << err.str();
      const std::string& to = c.to_stderr ? log_err : log_out;
      const std::string& other = c.to_stderr ? log_out : log_err;
      EXPECT_NE(to.find("SUPPORT: support line {"), std::string::npos) << what;
      EXPECT_EQ(to.find("DEV: dev line {") != std::string::npos, c.dev) << what;
      EXPECT_EQ(to.find("DEV: Running cv-compatibility-tool version: 1.0.8") != std::string::npos,
                c.dev)
          << what;
      // Logs must appear on exactly one stream; anything on the other means the switch happened
      // too late or only partly.
      EXPECT_EQ(other, "") << what;
    }
  }
}

TEST(RootTest, BasicPrintsTextOrJson) {
  ToolRun text = RunTool({"basic"});
  ASSERT_FALSE(text.err) << text.err_text;
  EXPECT_TRUE(StartsWith(text.out, "--- Basic System Checks ---\nHostname: "));
  // The text report ends with a blank line, i.e. its last two characters are both newlines.
  EXPECT_EQ(text.out.substr(text.out.size() - 2), "\n\n");
  // The 28 characters are exactly "--- Basic System Checks ---\n" (27 plus the newline), so an
  // explicit text format gives the same heading as the default.
  EXPECT_EQ(RunTool({"--format", "text", "basic"}).out.substr(0, 28), text.out.substr(0, 28));
  ToolRun js = RunTool({"--format", "json", "basic"});
  ASSERT_FALSE(js.err);
  EXPECT_TRUE(StartsWith(js.out, "{\n  \"hostname\": {\n")) << js.out;
  for (const char* key : {"\"diskSpace\"", "\"osInfo\"", "\"groupPolicies\""}) {
    EXPECT_NE(js.out.find(key), std::string::npos) << key;
  }
  // The JSON document is printed with a trailing newline after its closing brace.
  EXPECT_EQ(js.out.substr(js.out.size() - 2), "}\n");
}

TEST(RootTest, GroupsNeedSubcommandAndPrinterNeedsIp) {
  // A group given without a subcommand fails, even when a required group flag such as --ip is
  // present.
  EXPECT_EQ(RunTool({"network"}).err.Message(), "please specify a subcommand");
  EXPECT_EQ(RunTool({"printer", "--ip", "192.0.2.1"}).err.Message(), "please specify a subcommand");
  // The required-flag check of the printer group runs before ping is allowed to run.
  EXPECT_EQ(RunTool({"printer", "ping"}).err.Message(), "required flag(s) \"ip\" not set");
  EXPECT_EQ(RunTool({"network", "ports"}).err.Message(), "accepts 1 arg(s), received 0");
}

// The network group's pre-run must set a deadline of about ten seconds on the context and keep the
// config in it.
TEST(RootTest, GroupPreRunGivesTenSecondDeadline) {
  config::Config cfg;
  auto root = createRootCmd(&cfg);
  std::ostringstream out, err;
  root->SetOutput(&out, &err);
  root->SetContext(config::WithConfig(Background(), &cfg));
  Command* info = nullptr;
  for (auto& g : root->Commands()) {
    // Takes the group's first child; if that is not info, run is never replaced for the command
    // executed below, and ASSERT_TRUE(left) fails.
    if (g->Name() == "network") info = g->Commands()[0].get();
  }
  ASSERT_NE(info, nullptr);
  std::optional<Clock::duration> left;
  bool has_config = false;
  info->run = [&](Command& c, const Args&) {
    // The time left is measured inside run, so it must lie in (9s, 10s], allowing for the time the
    // pre-run and dispatch took.
    left = *c.GetContext().Deadline() - Clock::now();
    // FromContext returns the config together with a found flag; only the flag matters here.
    has_config = config::FromContext(c.GetContext()).second;
    return Error();
  };
  ASSERT_FALSE(root->Execute({"network", "info"}));
  ASSERT_TRUE(left);
  EXPECT_GT(*left, std::chrono::seconds(9));
  EXPECT_LE(*left, std::chrono::seconds(10));
  EXPECT_TRUE(has_config);
}

TEST(RootTest, HelpCommandAndFlag) {
  ToolRun r = RunTool({"--help"});
  EXPECT_FALSE(r.err);
  EXPECT_TRUE(StartsWith(r.out, "Corvane compatibility check tool\n\nUsage:\n"));
  EXPECT_NE(r.out.find("Flags:\n"
                       "      --version         Print the version of the tool\n"
                       "      --format string   Output format. Valid values are \"text\" or "
                       "\"json\" (default \"text\")\n"
                       "  -v, --verbose         Enable verbose logging\n"
                       "  -i, --interactive     Run in interactive mode\n"
                       "  -h, --help            help for cv-compatibility-tool\n"),
            std::string::npos)
      << r.out;
  // No completion command is offered in the root help.
  EXPECT_EQ(r.out.find("completion"), std::string::npos);
  // The help command with a path prints that subcommand's long description and usage.
  ToolRun h = RunTool({"help", "network", "ports"});
  EXPECT_TRUE(StartsWith(h.out, "Checks whether the given ports")) << h.out;
  EXPECT_NE(h.out.find("cv-compatibility-tool network ports <host[:port1,port2,...]> [flags]"),
            std::string::npos);
}

// What users of other programs type: "/?" for help anywhere a -h would do, --version at the root.
TEST(RootTest, WindowsHelpWordAndVersionFlag) {
  struct Case {
    std::vector<std::string> args, same_as;
  };
  const Case cases[] = {
      {{"/?"}, {"--help"}},
      {{"network", "ports", "/?"}, {"network", "ports", "--help"}},
      {{"/?", "printer"}, {"printer", "--help"}},
      {{"--version"}, {"version"}},
      {{"--format", "json", "--version"}, {"version"}},
  };
  // The package-level Execute is used because it applies the aliases before dispatch; it writes to
  // the real stdout, which is captured and then compared with what RunTool prints for the
  // equivalent arguments.
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    Error err = Execute(Background(), c.args);
    std::string out = ::testing::internal::GetCapturedStdout();
    // Execute may have redirected cvlog, so it is restored before the reference run.
    cvlog::SetOutput(cvlog::StandardOutput());
    ToolRun want = RunTool(c.same_as);
    EXPECT_FALSE(err) << fmt::format("{}", fmt::join(c.args, " "));
    EXPECT_EQ(out, want.out) << fmt::format("{}", fmt::join(c.args, " "));
  }
  // After "--" it is an argument like any other; under a command --version is no flag.
  EXPECT_EQ(WithHelpAliases({"network", "ports", "--", "/?"}),
            (Args{"network", "ports", "--", "/?"}));
  ToolRun sub = RunTool({"network", "info", "--version"});
  EXPECT_EQ(sub.err.Message(), "unknown flag: --version");
  // An invalid format still fails when --version is given, and nothing is printed.
  ToolRun bad = RunTool({"--format", "xml", "--version"});
  EXPECT_TRUE(bad.err);
  EXPECT_TRUE(bad.out.empty());
}

// FromContext finds the config only under ConfigKey and only when the stored value is a Config
// pointer. A different key type with the same name is not found, and it gives the default config,
// whose Format is "text". The right key holding a string is also not found.
TEST(ConfigTest, FromContextNeedsTheRightKeyAndType) {
  config::Config cfg{"json", true};
  auto [c1, f1] = config::FromContext(config::WithConfig(Background(), &cfg));
  EXPECT_TRUE(f1);
  EXPECT_EQ(c1.Format, "json");
  struct OtherKey {};
  auto [c2, f2] =
      config::FromContext(WithValue(Background(), ContextKey::Of<OtherKey>("cmdConfig"), &cfg));
  EXPECT_FALSE(f2);
  EXPECT_EQ(c2.Format, "text");
  auto [c3, f3] = config::FromContext(
      WithValue(Background(), config::ConfigKey(), std::string("not a configuration")));
  EXPECT_FALSE(f3);
}

}  // namespace
}  // namespace cv::cli
