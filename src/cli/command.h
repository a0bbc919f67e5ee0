// A generic command-line framework: a tree of commands with long and short flags, inherited
// ("persistent") flags, generated help and usage text, a help command, suggestions for
// mistyped commands and shell completion. It knows nothing of the program that uses it.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flag.h"
#include "platform/error.h"

namespace korvane::cli {

class Command;

// A command's action: the command it was invoked for (to read its flags) and the positional
// arguments. An error is printed by the framework with the command's usage text.
using Handler = std::function<Status(Command& cmd, const std::vector<std::string>& args)>;

// What a command accepts as positional arguments.
enum class ArgsRule {
  Default,  // anything; at the root (with subcommands) a left-over word is an unknown command
  None,     // no positional argument: the first one is reported as an unknown command
};

class Command {
 public:
  // `use`: the command's name followed by words describing its arguments ("sync [app-name]").
  Command(std::string use, std::string shortDesc, std::string longDesc = {});
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Adds a subcommand and returns it. Subcommands keep the order in which they were added
  // (suggestions use that order; help lists them sorted by name).
  Command& addCommand(std::unique_ptr<Command> cmd);
  Command& addCommand(std::string use, std::string shortDesc, Handler handler = {});
  // Removes (and destroys) the subcommand `cmd`, if it is one.
  void removeCommand(const Command* cmd);

  void setHandler(Handler handler) { handler_ = std::move(handler); }
  void setLong(std::string longDesc) { long_ = std::move(longDesc); }
  void setHidden(bool hidden) { hidden_ = hidden; }
  void setArgsRule(ArgsRule rule) { argsRule_ = rule; }
  void addAlias(std::string alias) { aliases_.push_back(std::move(alias)); }
  // Positional arguments and flags are handed to the handler untouched.
  void setDisableFlagParsing(bool disable) { disableFlagParsing_ = disable; }
  // The use line in the usage text gets no " [flags]".
  void setDisableFlagsInUseLine(bool disable) { disableFlagsInUseLine_ = disable; }

  // Flags of this command only. `shorthand` is 0 for none.
  Flag& addBoolFlag(std::string name, char shorthand, std::string usage, bool defValue = false);
  Flag& addStringFlag(std::string name, char shorthand, std::string defValue, std::string usage);
  // Flags of this command inherited by every command below it. A bound flag stores its
  // default in *target now and every parsed value later.
  Flag& addPersistentStringFlag(std::string name, char shorthand, std::string* target,
                                std::string defValue, std::string usage);
  Flag& addPersistentBoolFlag(std::string name, char shorthand, std::string usage,
                              bool defValue = false);

  // Flag values by long name, from this command's own flags or the ones it inherits.
  // An unknown name gives false / "".
  bool getBool(std::string_view longName) const;
  std::string getString(std::string_view longName) const;
  // True when the flag was given on the command line.
  bool changed(std::string_view longName) const;

  // Parses args (the words after the program name), runs the selected command and returns
  // the process exit status. Normal output and help go to `out`, errors and usage after an
  // error to `err`. Call on the root, once per tree.
  int execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

  // The streams of the running execute() (std::cout / std::cerr outside of one).
  std::ostream& out() const;
  std::ostream& err() const;

  // --- Introspection (help, completion) -----------------------------------------------
  const std::string& use() const { return use_; }
  std::string name() const;  // first word of use
  const std::string& shortDesc() const { return short_; }
  const std::string& longDesc() const { return long_; }
  const std::vector<std::string>& aliases() const { return aliases_; }
  // The word that selected this command in the last find() (its name or an alias).
  const std::string& calledAs() const { return calledAs_; }
  std::string commandPath() const;  // names from the root, separated by spaces
  bool hidden() const { return hidden_; }
  bool runnable() const { return static_cast<bool>(handler_); }
  Command* parent() const { return parent_; }
  const Command& root() const;
  Command& root();
  // Subcommands in the order added.
  std::vector<Command*> commands() const;
  // Subcommands sorted by name.
  std::vector<Command*> sortedCommands() const;
  bool hasSubCommands() const { return !children_.empty(); }
  bool hasAvailableSubCommands() const;
  // Visible, not the help command, and runnable or with visible subcommands.
  bool isAvailableCommand() const;
  bool isHelpCommand() const;

  // Local flags (own, including own persistent ones) and inherited flags (persistent flags
  // of the ancestors not shadowed by a local one), each sorted by long name when `sorted`.
  std::vector<Flag*> localFlags(bool sorted = true) const;
  std::vector<Flag*> inheritedFlags(bool sorted = true) const;
  // Every flag the command accepts: own flags first, then inherited ones, nearest first.
  std::vector<Flag*> allFlags() const;
  Flag* findFlag(std::string_view longName) const;
  Flag* findShorthand(char shorthand) const;

  // The help page and the usage text.
  std::string helpText() const;
  std::string usageText() const;

  // Gives the command its "--help"/"-h" flag unless it has one ("help for <name>").
  void ensureHelpFlag();

  // Adds the "help" and "completion" commands to a root that has subcommands (done by
  // execute(); exposed for completion script generation and tests).
  void initDefaultCommands();

  struct FindResult {
    Command* cmd = nullptr;
    std::vector<std::string> args;  // words left after the command words
    std::string error;              // unknown command at the root
  };
  // Selects the command named by the leading command words of args.
  FindResult find(const std::vector<std::string>& args);

  // Parses args against the command's flags; positional arguments go to `positional`.
  Status parseFlags(const std::vector<std::string>& args, std::vector<std::string>& positional);

 private:
  std::string suggestionsFor(const std::string& typed) const;
  Command* findNext(const std::string& word) const;
  std::vector<std::string> stripFlags(const std::vector<std::string>& args) const;
  std::vector<std::string> argsMinusFirst(const std::vector<std::string>& args,
                                          const std::string& word) const;
  bool takesValue(const std::string& word) const;
  Status setFlag(Flag& flag, const std::string& value);
  Status validateArgs(const std::vector<std::string>& args) const;
  int run(const std::vector<std::string>& args);
  void initCompleteCommand(const std::vector<std::string>& args);
  Flag& addFlag(std::unique_ptr<Flag> flag, bool persistent);

  std::string use_;
  std::string short_;
  std::string long_;
  std::vector<std::string> aliases_;
  std::string calledAs_;
  Handler handler_;
  bool hidden_ = false;
  bool disableFlagParsing_ = false;
  bool disableFlagsInUseLine_ = false;
  ArgsRule argsRule_ = ArgsRule::Default;

  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<std::unique_ptr<Flag>> flags_;       // local, in definition order
  std::vector<std::unique_ptr<Flag>> persistent_;  // own persistent, in definition order

  // Set on the root while execute() runs.
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  Command* helpCommand_ = nullptr;
  bool defaultsAdded_ = false;
};

}  // namespace korvane::cli
