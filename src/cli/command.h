// A small command tree: nested subcommands, local and persistent (inherited) flags with short
// and long forms, required flags, argument validators, one pre-run step per command of which only
// the nearest runs, generated help and usage, and "Error:"-prefixed error reporting.
//
// Execute(args) finds the command named by the leading words, parses the flags (those of the
// command and the persistent flags of its ancestors, anywhere on the line), then runs in order:
// the argument validator, the nearest pre-run step, the required-flag check, the handler. Any
// error is printed as "Error: <message>" followed by the failing command's usage on the error
// stream. A word after the root that names no subcommand is followed by a help hint instead.
// -h/--help prints the command's help and succeeds.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace cv::cli {

class Command;

using Args = std::vector<std::string>;
using RunFunc = std::function<Error(Command& cmd, const Args& args)>;
using ArgsFunc = std::function<Error(const Command& cmd, const Args& args)>;

// Argument validators.
ArgsFunc NoArgs();
ArgsFunc ExactArgs(size_t n);

enum class FlagScope { kLocal, kPersistent };

struct Flag {
  enum class Type { kString, kBool, kInt };
  std::string name;
  char shorthand = 0;
  Type type = Type::kString;
  std::string usage;
  std::string default_text;  // shown in help when not the zero value
  bool required = false;
  bool changed = false;  // given on the command line
  std::function<Error(std::string_view)> set;
};

class Command {
 public:
  // `use` is the use line; its first word is the command's name.
  Command(std::string use, std::string short_help);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  const std::string& Use() const { return use_; }
  std::string Name() const;
  const std::string& Short() const { return short_; }
  // The long description shown by help instead of the short one, when set.
  std::string long_help;
  // Names from the root down, separated by spaces.
  std::string CommandPath() const;
  Command& Root();
  const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }

  Command& AddCommand(std::unique_ptr<Command> child);

  Flag& StringFlag(std::string name, char shorthand, std::string* target, std::string def,
                   std::string usage, FlagScope scope = FlagScope::kLocal);
  Flag& BoolFlag(std::string name, char shorthand, bool* target, std::string usage,
                 FlagScope scope = FlagScope::kLocal);
  Flag& IntFlag(std::string name, char shorthand, int* target, int def, std::string usage,
                FlagScope scope = FlagScope::kLocal);

  // Inherited persistent flags that this command does not require although the command that
  // defines them does (a subcommand whose input comes another way).
  std::vector<std::string> not_required;

  ArgsFunc args;    // argument validator; none accepts anything
  RunFunc pre_run;  // runs for this command and its descendants, unless a nearer one exists
  RunFunc run;      // the handler

  // The context handlers run under; a command without one of its own uses its parent's.
  const Context& GetContext() const;
  void SetContext(Context ctx) { ctx_ = std::move(ctx); }

  // Runs fn once the command's handler has returned (or the execution failed before it).
  void OnFinish(std::function<void()> fn) { on_finish_.push_back(std::move(fn)); }

  // Streams of the current execution (standard output and error by default).
  std::ostream& Out() const;
  std::ostream& ErrOut() const;
  void SetOutput(std::ostream* out, std::ostream* err);

  std::string UsageString() const;
  std::string HelpString() const;

  // Runs the command line (program name excluded) from this root command. Returns the error that
  // was reported, if any.
  Error Execute(const Args& argv);

 private:
  Flag& AddFlag(std::unique_ptr<Flag> f, FlagScope scope);
  std::vector<const Flag*> VisibleFlags() const;  // local, own persistent, inherited persistent
  Flag* FindFlag(std::string_view name);
  Flag* FindShorthand(char c);
  Error ParseFlags(const Args& in, Args* positional);
  Error ExecuteFound(const Args& positional);
  Command* FindChild(std::string_view word) const;
  std::vector<std::string> Suggestions(std::string_view word) const;
  std::string FlagUsages(const std::vector<const Flag*>& flags) const;

  std::string use_;
  std::string short_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<std::unique_ptr<Flag>> local_flags_;
  std::vector<std::unique_ptr<Flag>> persistent_flags_;
  std::unique_ptr<Flag> help_flag_;
  bool help_requested_ = false;
  std::vector<std::function<void()>> on_finish_;
  std::optional<Context> ctx_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
};

}  // namespace cv::cli
