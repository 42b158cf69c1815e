/*
 * Tests the Command parser on a small fixed tree held by Tree. The parts covered are persistent
 * flags, which pre-run hook runs, required-flag checks, argument validators, error and usage
 * output, help, "--", exceptions in handlers, and finish hooks. Every hook records itself in trace
 * through Trace, so a test can check which hooks ran and in what order. The out and err streams
 * capture everything the commands print.
 */
#include "cli/command.h"

#include <gtest/gtest.h>

#include <sstream>

namespace cv::cli {
namespace {

// A small tree that exercises the parser's rules:
//   app [--global s] [-q]
//     leaf [--count n]          pre-run of its own
//     group --id s (required)   pre-run of its own
//       sub <one arg>
struct Tree {
  std::unique_ptr<Command> root = std::make_unique<Command>("app", "An app");
  std::string global, id;
  bool quiet = false;
  int count = 0;
  std::vector<std::string> trace;
  std::ostringstream out, err;

  Tree() {
    // Persistent, so every subcommand accepts it; help shows its default as (default "dflt").
    root->StringFlag("global", 'g', &global, "dflt", "A global text", FlagScope::kPersistent);
    root->BoolFlag("quiet", 'q', &quiet, "Be quiet", FlagScope::kPersistent);
    // The Command passed in is the one being run rather than root, which is why a leaf run records
    // "root-pre leaf".
    root->pre_run = [this](Command& c, const Args&) { return Trace("root-pre " + c.Name()); };
    root->run = [this](Command&, const Args&) { return Trace("root-run"); };
    root->SetOutput(&out, &err);

    auto leaf = std::make_unique<Command>("leaf", "A leaf");
    leaf->IntFlag("count", 'c', &count, 3, "How many");
    // Takes no positional words, so an extra word is reported as an unknown command for "app
    // leaf".
    leaf->args = NoArgs();
    leaf->run = [this](Command&, const Args&) { return Trace("leaf-run"); };
    root->AddCommand(std::move(leaf));

    auto group = std::make_unique<Command>("group", "A group");
    // Required and persistent, and the shorthand 0 means it has none; help therefore shows only
    // --id.
    group->StringFlag("id", 0, &id, "", "An id", FlagScope::kPersistent).required = true;
    group->pre_run = [this](Command& c, const Args&) {
      // Records the id value as pre-run sees it, which is empty when --id was not given, because
      // the required check comes later.
      return Trace("group-pre " + c.Name() + " id=" + id);
    };
    // Fails when group is run with no subcommand.
    group->run = [](Command&, const Args&) { return Error::New("please specify a subcommand"); };
    // The usage line keeps "<thing>", while Name() gives just "sub", as the traces show.
    auto sub = std::make_unique<Command>("sub <thing>", "A sub");
    sub->args = ExactArgs(1);
    // ExactArgs(1) rejects any other count before run, so a.at(0) always exists here.
    sub->run = [this](Command&, const Args& a) { return Trace("sub-run " + a.at(0)); };
    group->AddCommand(std::move(sub));
    root->AddCommand(std::move(group));
  }

  // Returns an empty Error, meaning success, so handlers can return the result directly.
  Error Trace(std::string s) {
    trace.push_back(std::move(s));
    return Error();
  }

  // Arguments come without a program name; the first word is a flag or a subcommand of root.
  Error Run(std::vector<std::string> args) { return root->Execute(args); }
};

TEST(CommandTest, PersistentFlagsApplyAnywhereAfterTheirCommand) {
  Tree t;
  // "-qc" groups two shorthands, and the last of them, c, takes the next word "7".
  ASSERT_FALSE(t.Run({"leaf", "--global=x", "-qc", "7"}));
  EXPECT_EQ(t.global, "x");
  EXPECT_TRUE(t.quiet);
  EXPECT_EQ(t.count, 7);
  Tree u;
  ASSERT_FALSE(u.Run({"-g", "y", "group", "sub", "--id", "5", "thing"}));
  EXPECT_EQ(u.global, "y");
  EXPECT_EQ(u.trace, (std::vector<std::string>{"group-pre sub id=5", "sub-run thing"}));
}

// Group's pre-run replaces root's for sub, so only one pre-run runs for a command.
TEST(CommandTest, OnlyNearestPreRunRuns) {
  Tree t;
  ASSERT_FALSE(t.Run({"leaf"}));
  EXPECT_EQ(t.trace, (std::vector<std::string>{"root-pre leaf", "leaf-run"}));
  Tree u;
  ASSERT_FALSE(u.Run({"--global", "v", "group", "--id=1", "sub", "a"}));
  EXPECT_EQ(u.trace[0], "group-pre sub id=1") << "root pre-run must not run under group";
}

TEST(CommandTest, RequiredFlagCheckedAfterPreRun) {
  Tree t;
  // The trace shows that pre-run ran with an empty id before the error was raised.
  Error e = t.Run({"group", "sub", "a"});
  EXPECT_EQ(e.Message(), "required flag(s) \"id\" not set");
  EXPECT_EQ(t.trace, (std::vector<std::string>{"group-pre sub id="}));
  EXPECT_EQ(
      t.err.str().rfind(
          "Error: required flag(s) \"id\" not set\nUsage:\n  app group sub <thing> [flags]\n", 0),
      0u)
      << t.err.str();
}

TEST(CommandTest, ASubcommandMayNotRequireAnInheritedFlag) {
  Tree t;
  Command* group = nullptr;
  for (const auto& c : t.root->Commands()) {
    if (c->Name() == "group") group = c.get();
  }
  ASSERT_NE(group, nullptr);
  auto free = std::make_unique<Command>("free", "Needs no id");
  // not_required exempts only this subcommand from the inherited required flag.
  free->not_required = {"id"};
  free->run = [&t](Command&, const Args&) { return t.Trace("free-run"); };
  group->AddCommand(std::move(free));

  EXPECT_FALSE(t.Run({"group", "free"}));
  EXPECT_EQ(t.trace.back(), "free-run");
  // The other subcommands still require it, also after the free one ran.
  EXPECT_EQ(t.Run({"group", "sub", "a"}).Message(), "required flag(s) \"id\" not set");
}

// A wrong argument count fails before any hook runs, so trace stays empty.
TEST(CommandTest, ArgumentValidatorsRunBeforePreRun) {
  Tree t;
  EXPECT_EQ(t.Run({"group", "sub", "--id", "1"}).Message(), "accepts 1 arg(s), received 0");
  EXPECT_TRUE(t.trace.empty());
  Tree u;
  EXPECT_EQ(u.Run({"leaf", "extra"}).Message(), "unknown command \"extra\" for \"app leaf\"");
}

// A close misspelling gets a "Did you mean this?" block; a word with no close match, such as
// "completion", gets only the help hint.
TEST(CommandTest, UnknownWordAtRootGetsHelpHint) {
  Tree t;
  Error e = t.Run({"lef"});
  ASSERT_TRUE(e);
  EXPECT_EQ(t.err.str(),
            "Error: unknown command \"lef\" for \"app\"\n\nDid you mean this?\n\tleaf\n\n"
            "Run 'app --help' for usage.\n");
  Tree u;
  EXPECT_TRUE(u.Run({"completion"}));
  EXPECT_EQ(u.err.str(),
            "Error: unknown command \"completion\" for \"app\"\nRun 'app --help' for usage.\n");
  EXPECT_TRUE(u.out.str().empty());
}

TEST(CommandTest, FlagErrorsAreReportedWithUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // --id is unknown under leaf because it is persistent only below group.
  const Case cases[] = {
      {{"--nope"}, "unknown flag: --nope"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"leaf", "--count"}, "flag needs an argument: --count"},
      {{"leaf", "-c"}, "flag needs an argument: 'c' in -c"},
      {{"leaf", "--count", "abc"},
       "invalid argument \"abc\" for \"-c, --count\" flag: parsing \"abc\": invalid syntax"},
      {{"leaf", "--count", "99999999999"},
       "invalid argument \"99999999999\" for \"-c, --count\" flag: parsing \"99999999999\": value "
       "out of range"},
      {{"--quiet=maybe"},
       "invalid argument \"maybe\" for \"-q, --quiet\" flag: parsing \"maybe\": invalid syntax"},
      {{"--global"}, "flag needs an argument: --global"},
      {{"leaf", "--id", "1"}, "unknown flag: --id"},
  };
  // A fresh tree for each case, since a failed parse may leave flags half set.
  for (const Case& c : cases) {
    Tree t;
    Error e = t.Run(c.args);
    EXPECT_EQ(e.Message(), c.message);
    EXPECT_EQ(t.err.str().rfind("Error: " + c.message + "\nUsage:\n", 0), 0u) << t.err.str();
    EXPECT_TRUE(t.trace.empty()) << c.message;
  }
}

// Help goes to out, and no hook runs; Global Flags lists the inherited persistent flags, including
// group's --id.
TEST(CommandTest, HelpFlagPrintsHelpAndSucceeds) {
  Tree t;
  ASSERT_FALSE(t.Run({"group", "sub", "-h"}));
  EXPECT_TRUE(t.trace.empty());
  EXPECT_EQ(t.out.str(),
            "A sub\n\n"
            "Usage:\n"
            "  app group sub <thing> [flags]\n\n"
            "Flags:\n"
            "  -h, --help   help for sub\n\n"
            "Global Flags:\n"
            "      --id string       An id\n"
            "  -g, --global string   A global text (default \"dflt\")\n"
            "  -q, --quiet           Be quiet\n");
}

TEST(CommandTest, DoubleDashEndsFlags) {
  Tree t;
  // Words after "--" are positional even when they start with a dash.
  ASSERT_FALSE(t.Run({"group", "--id", "1", "sub", "--", "-notaflag"}));
  EXPECT_EQ(t.trace.back(), "sub-run -notaflag");
}

TEST(CommandTest, HandlerExceptionBecomesError) {
  Tree t;
  // Commands()[0] is leaf, the first command added to root.
  t.root->Commands()[0]->run = [](Command&, const Args&) -> Error {
    throw std::runtime_error("boom");
  };
  EXPECT_EQ(t.Run({"leaf"}).Message(), "unexpected failure: boom");
  EXPECT_EQ(t.err.str().rfind("Error: unexpected failure: boom\n", 0), 0u);
}

TEST(CommandTest, FinishHooksRunAfterHandler) {
  Tree t;
  bool finished = false;
  // A hook registered during pre-run still runs after the handler.
  t.root->Commands()[0]->pre_run = [&](Command& c, const Args&) {
    c.OnFinish([&] { finished = true; });
    return Error();
  };
  ASSERT_FALSE(t.Run({"leaf"}));
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace cv::cli
