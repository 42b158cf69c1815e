/*
 * Implements the command tree declared beside it. Execute walks the leading non-flag words down to
 * a subcommand and gives the remaining words to that command's ParseFlags, which finds each flag
 * among the command's visible flags and stores its value through the flag's set closure.
 * ExecuteFound then runs help, the argument validator, the nearest pre-run step, the required-flag
 * check and the handler, in that order. Parent links carry inherited state: ancestors' persistent
 * flags, the context, the output streams and the command path are all found by walking towards the
 * root. Errors come back as values and are printed once, with usage, at the end of Execute.
 */
#include "cli/command.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <iostream>
#include <limits>

#include <fmt/format.h>

#include "base/scope_exit.h"
#include "base/strfmt.h"
#include "base/text.h"

namespace cv::cli {

namespace {

// When the prefix is longer than s, substr returns all of s and the comparison fails, so no length
// check is needed.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

using text::Lower;

// Edit distance kept in two rolling rows of length b.size()+1. After each row, the swap leaves the
// newest row in prev, which is why prev is returned. Example: "chek" against "check" gives 1 (one
// insertion), and an empty a gives b.size().
size_t Levenshtein(std::string_view a, std::string_view b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// Only these twelve spellings are accepted. Anything else, such as "yes" or " true", gives
// nullopt, which the bool setters report as invalid syntax.
std::optional<bool> ParseBool(std::string_view s) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return false;
  }
  return std::nullopt;
}

// The flag as help and error texts name it: "-v, --verbose" or "--format".
std::string FlagTitle(const Flag& f) {
  if (f.shorthand != 0) return fmt::format("-{}, --{}", f.shorthand, f.name);
  return "--" + f.name;
}

// Wraps the setter's own message with the raw value and the flag's title. changed is marked only
// after a successful set, so the required-flag check counts only flags that took a value.
Error SetFlag(Flag& f, std::string_view value) {
  Error e = f.set(value);
  if (e) {
    return Error::New(fmt::format("invalid argument {} for {} flag: {}", strfmt::Quote(value),
                                  strfmt::Quote(FlagTitle(f)), e.Message()));
  }
  f.changed = true;
  return Error();
}

}  // namespace

// The first extra word is reported as an unknown command because Execute leaves an unmatched word
// below the root among the positional arguments.
ArgsFunc NoArgs() {
  return [](const Command& cmd, const Args& args) -> Error {
    if (args.empty()) return Error();
    return Error::New(fmt::format("unknown command {} for {}", strfmt::Quote(args[0]),
                                  strfmt::Quote(cmd.CommandPath())));
  };
}

ArgsFunc ExactArgs(size_t n) {
  return [n](const Command&, const Args& args) -> Error {
    if (args.size() == n) return Error();
    return Error::New(fmt::format("accepts {} arg(s), received {}", n, args.size()));
  };
}

// Each command owns its help flag separately from its flag lists. VisibleFlags places it after the
// command's own flags, so a local or persistent flag named "help" or using 'h' is found first.
Command::Command(std::string use, std::string short_help)
    : use_(std::move(use)), short_(std::move(short_help)) {
  help_flag_ = std::make_unique<Flag>();
  help_flag_->name = "help";
  help_flag_->shorthand = 'h';
  help_flag_->type = Flag::Type::kBool;
  help_flag_->usage = "help for " + Name();
  // The setter records the request on this command, and ExecuteFound checks it before anything
  // else. --help=false clears it again.
  help_flag_->set = [this](std::string_view v) -> Error {
    auto b = ParseBool(v);
    if (!b) return Error::New(fmt::format("parsing {}: invalid syntax", strfmt::Quote(v)));
    help_requested_ = *b;
    return Error();
  };
}

// find returns npos when the use line has no space, and substr then takes the whole string: "check
// [flags]" gives "check", and "version" gives "version".
std::string Command::Name() const { return use_.substr(0, use_.find(' ')); }

std::string Command::CommandPath() const {
  return parent_ ? parent_->CommandPath() + " " + Name() : Name();
}

Command& Command::Root() { return parent_ ? parent_->Root() : *this; }

// Setting parent_ is what lets the child inherit persistent flags, the context, the streams and
// the command path.
Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

namespace {

std::unique_ptr<Flag> MakeFlag(std::string name, char shorthand, Flag::Type type,
                               std::string usage) {
  auto f = std::make_unique<Flag>();
  f->name = std::move(name);
  f->shorthand = shorthand;
  f->type = type;
  f->usage = std::move(usage);
  return f;
}

}  // namespace

// Flags live on the heap, so the returned reference survives later growth of the list and callers
// can set required after registration.
Flag& Command::AddFlag(std::unique_ptr<Flag> f, FlagScope scope) {
  auto& list = scope == FlagScope::kLocal ? local_flags_ : persistent_flags_;
  list.push_back(std::move(f));
  return *list.back();
}

Flag& Command::StringFlag(std::string name, char shorthand, std::string* target, std::string def,
                          std::string usage, FlagScope scope) {
  auto f = MakeFlag(std::move(name), shorthand, Flag::Type::kString, std::move(usage));
  // The target takes the default at registration, not at parse time, so it holds the default when
  // the flag is never given. An empty default is not shown in help.
  f->default_text = def.empty() ? "" : strfmt::Quote(def);
  *target = std::move(def);
  f->set = [target](std::string_view v) {
    *target = std::string(v);
    return Error();
  };
  return AddFlag(std::move(f), scope);
}

Flag& Command::BoolFlag(std::string name, char shorthand, bool* target, std::string usage,
                        FlagScope scope) {
  auto f = MakeFlag(std::move(name), shorthand, Flag::Type::kBool, std::move(usage));
  *target = false;
  f->set = [target](std::string_view v) -> Error {
    auto b = ParseBool(v);
    if (!b) return Error::New(fmt::format("parsing {}: invalid syntax", strfmt::Quote(v)));
    *target = *b;
    return Error();
  };
  return AddFlag(std::move(f), scope);
}

Flag& Command::IntFlag(std::string name, char shorthand, int* target, int def, std::string usage,
                       FlagScope scope) {
  auto f = MakeFlag(std::move(name), shorthand, Flag::Type::kInt, std::move(usage));
  // A default of 0 is left out of help, just as an empty default is for string flags.
  f->default_text = def == 0 ? "" : std::to_string(def);
  *target = def;
  f->set = [target](std::string_view v) -> Error {
    std::string_view digits = v;
    // from_chars accepts a leading minus but not a plus, so one '+' is stripped first: "+42"
    // parses as 42.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    long long n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The whole text must be a number, so "12a" and "" are invalid syntax. result_out_of_range
    // still consumes the digits, so it passes this test and is reported below instead.
    if (digits.empty() || end != digits.data() + digits.size() ||
        (ec != std::errc() && ec != std::errc::result_out_of_range)) {
      return Error::New(fmt::format("parsing {}: invalid syntax", strfmt::Quote(v)));
    }
    // This covers both a value beyond long long and one beyond int: "3000000000" fits long long
    // but exceeds the int maximum, so it is rejected here.
    if (ec == std::errc::result_out_of_range || n < std::numeric_limits<int>::min() ||
        n > std::numeric_limits<int>::max()) {
      return Error::New(fmt::format("parsing {}: value out of range", strfmt::Quote(v)));
    }
    *target = static_cast<int>(n);
    return Error();
  };
  return AddFlag(std::move(f), scope);
}

// The order here is the lookup order. FindFlag and FindShorthand return the first match, so a
// command's own flags hide its help flag and any ancestor's persistent flag of the same name, and
// nearer ancestors hide farther ones.
std::vector<const Flag*> Command::VisibleFlags() const {
  std::vector<const Flag*> all;
  for (const auto& f : local_flags_) all.push_back(f.get());
  for (const auto& f : persistent_flags_) all.push_back(f.get());
  all.push_back(help_flag_.get());
  for (const Command* p = parent_; p != nullptr; p = p->parent_) {
    for (const auto& f : p->persistent_flags_) all.push_back(f.get());
  }
  return all;
}

Flag* Command::FindFlag(std::string_view name) {
  for (const Flag* f : VisibleFlags()) {
    // The flags are held through unique_ptr to non-const Flag, so writing through the pointer
    // after the cast is allowed.
    if (f->name == name) return const_cast<Flag*>(f);
  }
  return nullptr;
}

Flag* Command::FindShorthand(char c) {
  for (const Flag* f : VisibleFlags()) {
    if (f->shorthand == c) return const_cast<Flag*>(f);
  }
  return nullptr;
}

Command* Command::FindChild(std::string_view word) const {
  for (const auto& c : children_) {
    if (c->Name() == word) return c.get();
  }
  return nullptr;
}

// Walks up to the nearest command that has its own context. The fallback is allocated once and
// never freed.
const Context& Command::GetContext() const {
  static const Context* background = new Context();
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->ctx_) return *c->ctx_;
  }
  return *background;
}

// The nearest command whose SetOutput gave a non-null stream wins; otherwise the standard streams
// are used. Calling SetOutput with nullptrs makes a command inherit again.
std::ostream& Command::Out() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->out_) return *c->out_;
  }
  return std::cout;
}

std::ostream& Command::ErrOut() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->err_) return *c->err_;
  }
  return std::cerr;
}

void Command::SetOutput(std::ostream* out, std::ostream* err) {
  out_ = out;
  err_ = err;
}

// Accepts "--name=value", "--name value", a bare "--name" (true) for bool flags, and short groups
// such as "-vf json": each bool letter is set to true, and the first non-bool letter takes the
// rest of the group or else the next argument. "-fjson" and "-f json" both give json. A bool can
// be set to false only with '=', because "--verbose false" leaves "false" as a positional
// argument.
Error Command::ParseFlags(const Args& in, Args* positional) {
  for (size_t i = 0; i < in.size(); ++i) {
    const std::string& a = in[i];
    // Everything after "--" is positional, even words that look like flags.
    if (a == "--") {
      positional->insert(positional->end(), in.begin() + static_cast<long>(i) + 1, in.end());
      break;
    }
    if (StartsWith(a, "--")) {
      std::string_view body = std::string_view(a).substr(2);
      size_t eq = body.find('=');
      std::string_view name = body.substr(0, eq);
      Flag* f = FindFlag(name);
      if (f == nullptr) return Error::New(fmt::format("unknown flag: --{}", name));
      if (eq != std::string_view::npos) {
        if (Error e = SetFlag(*f, body.substr(eq + 1))) return e;
      } else if (f->type == Flag::Type::kBool) {
        if (Error e = SetFlag(*f, "true")) return e;
      } else if (i + 1 < in.size()) {
        if (Error e = SetFlag(*f, in[++i])) return e;
      } else {
        return Error::New(fmt::format("flag needs an argument: --{}", name));
      }
      continue;
    }
    // A lone "-" is kept as a positional argument.
    if (a.size() > 1 && a[0] == '-') {
      std::string_view shorts = std::string_view(a).substr(1);
      for (size_t k = 0; k < shorts.size(); ++k) {
        char c = shorts[k];
        Flag* f = FindShorthand(c);
        if (f == nullptr) {
          return Error::New(fmt::format("unknown shorthand flag: '{}' in {}", c, a));
        }
        std::string_view rest = shorts.substr(k + 1);
        // "-f=json" sets json without the '=' and ends the group.
        if (!rest.empty() && rest.front() == '=') {
          if (Error e = SetFlag(*f, rest.substr(1))) return e;
          break;
        }
        if (f->type == Flag::Type::kBool) {
          if (Error e = SetFlag(*f, "true")) return e;
          continue;
        }
        if (!rest.empty()) {
          if (Error e = SetFlag(*f, rest)) return e;
        } else if (i + 1 < in.size()) {
          if (Error e = SetFlag(*f, in[++i])) return e;
        } else {
          return Error::New(fmt::format("flag needs an argument: '{}' in -{}", c, c));
        }
        // A short flag that takes a value consumes the rest of the group, so no letters after it
        // are read as flags.
        break;
      }
      continue;
    }
    positional->push_back(a);
  }
  return Error();
}

// Matching ignores case. A child is suggested when it is within edit distance 2 or when its name
// starts with the typed word, so "chek" and "ch" both suggest "check". Suggestions keep
// registration order.
std::vector<std::string> Command::Suggestions(std::string_view word) const {
  std::vector<std::string> out;
  std::string lw = Lower(word);
  for (const auto& c : children_) {
    std::string name = c->Name();
    if (Levenshtein(lw, Lower(name)) <= 2 || StartsWith(Lower(name), lw)) out.push_back(name);
  }
  return out;
}

Error Command::Execute(const Args& argv) {
  // Find the command: follow leading words (skipping flags and their values) down the tree.
  Command* cmd = this;
  Args rest = argv;
  for (;;) {
    std::optional<size_t> word;
    // Only the current command's flags decide what is skipped. A long flag without '=' that is
    // unknown or not bool, and a two-character short flag of the same kind, are taken to own the
    // next argument, which is skipped. Longer short groups are skipped without their value.
    for (size_t i = 0; i < rest.size(); ++i) {
      const std::string& a = rest[i];
      if (a == "--") break;
      if (StartsWith(a, "--")) {
        if (a.find('=') == std::string::npos) {
          Flag* f = cmd->FindFlag(std::string_view(a).substr(2));
          if (f == nullptr || f->type != Flag::Type::kBool) ++i;
        }
        continue;
      }
      if (a.size() > 1 && a[0] == '-') {
        if (a.size() == 2) {
          Flag* f = cmd->FindShorthand(a[1]);
          if (f == nullptr || f->type != Flag::Type::kBool) ++i;
        }
        continue;
      }
      word = i;
      break;
    }
    if (!word) break;
    Command* child = cmd->FindChild(rest[*word]);
    // Only a root with subcommands treats an unmatched word as an unknown command; it prints a
    // hint and suggestions instead of usage. Anywhere else the word stays in rest and reaches the
    // command's validator as a positional argument.
    if (child == nullptr) {
      if (cmd == this && !children_.empty()) {
        std::string msg = fmt::format("unknown command {} for {}", strfmt::Quote(rest[*word]),
                                      strfmt::Quote(CommandPath()));
        std::vector<std::string> sugg = Suggestions(rest[*word]);
        if (!sugg.empty()) {
          msg += "\n\nDid you mean this?\n";
          for (const auto& s : sugg) msg += "\t" + s + "\n";
        }
        ErrOut() << "Error: " << msg << "\n"
                 << "Run '" << CommandPath() << " --help' for usage.\n";
        ErrOut().flush();
        return Error::New(msg);
      }
      break;
    }
    // The command word is removed so ParseFlags never sees it. Flags before and after it stay and
    // are parsed against the final command, whose visible flags include its ancestors' persistent
    // ones.
    rest.erase(rest.begin() + static_cast<long>(*word));
    cmd = child;
  }

  Args positional;
  Error err = cmd->ParseFlags(rest, &positional);
  // The finish callbacks run when Execute returns, after any error has been printed, whether
  // parsing failed or the handler ran. Clearing them keeps a second Execute from running them
  // again.
  ScopeExit finish([cmd] {
    for (auto& fn : cmd->on_finish_) fn();
    cmd->on_finish_.clear();
  });
  if (!err) {
    // Exceptions from the validator, the pre-run step or the handler become errors, so they are
    // printed with usage like any other error.
    try {
      err = cmd->ExecuteFound(positional);
    } catch (const std::exception& e) {
      err = Error::New(fmt::format("unexpected failure: {}", e.what()));
    } catch (...) {
      err = Error::New("unexpected failure");
    }
  }
  if (err) {
    cmd->ErrOut() << "Error: " << err.Message() << "\n" << cmd->UsageString() << "\n";
    cmd->ErrOut().flush();
  }
  return err;
}

Error Command::ExecuteFound(const Args& positional) {
  // Help comes before every later step: -h succeeds even with bad positionals or missing required
  // flags. A flag that failed to parse has already stopped execution before this point.
  if (help_requested_) {
    Out() << HelpString();
    Out().flush();
    return Error();
  }
  if (args) {
    if (Error e = args(*this, positional)) return e;
  }
  // Only the nearest pre-run step runs. The loop stops after it even on success, so an ancestor's
  // step is skipped when a descendant defines one.
  for (Command* p = this; p != nullptr; p = p->parent_) {
    if (p->pre_run) {
      if (Error e = p->pre_run(*this, positional)) return e;
      break;
    }
  }
  // Ancestors' required persistent flags count too, since VisibleFlags includes them; names in
  // this command's not_required exempt those. Example message: required flag(s) "config", "host"
  // not set.
  std::vector<std::string> missing;
  for (const Flag* f : VisibleFlags()) {
    if (!f->required || f->changed) continue;
    if (std::find(not_required.begin(), not_required.end(), f->name) != not_required.end()) {
      continue;
    }
    missing.push_back(strfmt::Quote(f->name));
  }
  if (!missing.empty()) {
    return Error::New(fmt::format("required flag(s) {} not set", fmt::join(missing, ", ")));
  }
  // A command without a handler prints its help and returns no error.
  if (!run) {
    Out() << HelpString();
    return Error();
  }
  return run(*this, positional);
}

// Two passes: the first builds each left column and finds the widest, and the second pads every
// row to that width plus three spaces. Example: "  -v, --verbose" (15 chars) beside "
// --format string" (21) gets 9 spaces, and the latter gets 3.
std::string Command::FlagUsages(const std::vector<const Flag*>& flags) const {
  std::vector<std::pair<std::string, std::string>> rows;
  size_t width = 0;
  for (const Flag* f : flags) {
    std::string left = f->shorthand ? fmt::format("  -{}, --{}", f->shorthand, f->name)
                                    : fmt::format("      --{}", f->name);
    if (f->type == Flag::Type::kString) left += " string";
    if (f->type == Flag::Type::kInt) left += " int";
    std::string right = f->usage;
    if (!f->default_text.empty()) right += fmt::format(" (default {})", f->default_text);
    width = std::max(width, left.size());
    rows.emplace_back(std::move(left), std::move(right));
  }
  std::string out;
  for (const auto& [left, right] : rows) {
    out += left + std::string(width - left.size() + 3, ' ') + right + "\n";
  }
  return out;
}

std::string Command::UsageString() const {
  std::string out = "Usage:";
  // The use line appears only for a command with a handler. The parent's path is put in front so
  // the line reads from the root, and " [flags]" is added unless the line already has it.
  bool runnable = static_cast<bool>(run);
  if (runnable) {
    std::string line = parent_ ? parent_->CommandPath() + " " + use_ : use_;
    if (line.find("[flags]") == std::string::npos) line += " [flags]";
    out += "\n  " + line;
  }
  if (!children_.empty()) out += "\n  " + CommandPath() + " [command]";
  if (!children_.empty()) {
    std::vector<const Command*> sorted;
    // Command names are padded to at least 11 characters, or to the longest name.
    size_t pad = 11;
    for (const auto& c : children_) {
      sorted.push_back(c.get());
      pad = std::max(pad, c->Name().size());
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
    out += "\n\nAvailable Commands:";
    for (const Command* c : sorted) {
      out += "\n  " + strfmt::PadRight(c->Name(), pad) + " " + c->Short();
    }
  }
  std::vector<const Flag*> local;
  for (const auto& f : local_flags_) local.push_back(f.get());
  for (const auto& f : persistent_flags_) local.push_back(f.get());
  local.push_back(help_flag_.get());
  out += "\n\nFlags:\n" + FlagUsages(local);
  // FlagUsages ends every row with a newline. Dropping the last one lets each section join the
  // next with a blank line, and the text end with the single newline added below.
  out.pop_back();
  std::vector<const Flag*> inherited;
  for (const Command* p = parent_; p != nullptr; p = p->parent_) {
    for (const auto& f : p->persistent_flags_) inherited.push_back(f.get());
  }
  if (!inherited.empty()) {
    out += "\n\nGlobal Flags:\n" + FlagUsages(inherited);
    out.pop_back();
  }
  if (!children_.empty()) {
    out +=
        "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  out += "\n";
  return out;
}

std::string Command::HelpString() const {
  // The long help replaces the short one when set. Trailing newlines and spaces are trimmed so
  // exactly one blank line separates it from the usage.
  std::string text = long_help.empty() ? short_ : long_help;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text + "\n\n" + UsageString();
}

}  // namespace cv::cli
