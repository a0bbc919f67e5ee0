/*
 * Implements a tree of commands that parses a command line and dispatches it to a handler.
 * execute() on the root stores the output streams, adds the default help and completion
 * subcommands, and adds a completion-request command only when the arguments select it. find()
 * then follows the leading non-flag words down the tree, and run() on the chosen command parses
 * flags and either prints help or calls the handler. Each command owns its Flag objects;
 * persistent ones reach descendants through allFlags(), which every lookup rebuilds. Streams are
 * set on the root only during execute(), so out()/err() fall back to std::cout/std::cerr at other
 * times.
 */
#include "cli/command.h"

#include <algorithm>
#include <iostream>

#include "cli/completion.h"
#include "platform/text.h"

namespace korvane::cli {

// Only these six spellings per value are accepted. Anything else, such as "yes" or "TrUe", returns
// false and leaves out unchanged.
bool parseBoolText(const std::string& text, bool& out) {
  if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" ||
      text == "True") {
    out = true;
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" ||
      text == "False") {
    out = false;
    return true;
  }
  return false;
}

namespace {

// substr clamps to the string's size, so a string shorter than prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Only ASCII A–Z change; all other bytes, including UTF-8 sequences, pass through unchanged.
std::string lowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Edit distance (insertions, deletions, substitutions), letter case ignored.
size_t editDistance(std::string_view a, std::string_view b) {
  // This is a two-row dynamic program where prev holds row i-1 and cur builds row i. For example,
  // "snyc" against "sync" costs two substitutions, so it falls within kSuggestionDistance.
  std::string s = lowerAscii(a), t = lowerAscii(b);
  std::vector<size_t> prev(t.size() + 1), cur(t.size() + 1);
  for (size_t j = 0; j <= t.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= s.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= t.size(); ++j) {
      size_t cost = s[i - 1] == t[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    // After the swap, prev holds the row just finished, so prev[t.size()] is the answer. When s is
    // empty the loop never runs and the result is t.size().
    std::swap(prev, cur);
  }
  return prev[t.size()];
}

// A child whose name is within this distance of the typed word, or starts with it ignoring case,
// is suggested.
constexpr size_t kSuggestionDistance = 2;
// Minimum width of the names column in "Available Commands"; it widens to the longest child name.
constexpr size_t kMinNamePadding = 11;

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction

Command::Command(std::string use, std::string shortDesc, std::string longDesc)
    : use_(std::move(use)), short_(std::move(shortDesc)), long_(std::move(longDesc)) {}

Command::~Command() = default;

Command& Command::addCommand(std::unique_ptr<Command> cmd) {
  // parent_ is set before storing so that the child's commandPath(), root() and inherited flags
  // reach this command. The returned reference stays valid as the vector grows, because unique_ptr
  // owns the child.
  cmd->parent_ = this;
  children_.push_back(std::move(cmd));
  return *children_.back();
}

Command& Command::addCommand(std::string use, std::string shortDesc, Handler handler) {
  auto cmd = std::make_unique<Command>(std::move(use), std::move(shortDesc));
  cmd->handler_ = std::move(handler);
  return addCommand(std::move(cmd));
}

// A pointer that is not a child is ignored. helpCommand_ is cleared before erasing so
// isHelpCommand() never compares against a destroyed command.
void Command::removeCommand(const Command* cmd) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const auto& c) { return c.get() == cmd; });
  if (it == children_.end()) return;
  if (helpCommand_ == cmd) helpCommand_ = nullptr;
  children_.erase(it);
}

// Names are not checked here. Lookups go through allFlags(), which keeps the first flag of each
// name, so a later flag with the same name is never found.
Flag& Command::addFlag(std::unique_ptr<Flag> flag, bool persistent) {
  auto& list = persistent ? persistent_ : flags_;
  list.push_back(std::move(flag));
  return *list.back();
}

namespace {

std::unique_ptr<Flag> makeFlag(std::string name, char shorthand, FlagType type, std::string usage,
                               std::string defValue) {
  auto f = std::make_unique<Flag>();
  f->name = std::move(name);
  f->shorthand = shorthand;
  f->type = type;
  f->usage = std::move(usage);
  f->defValue = std::move(defValue);
  // value starts at the default, so getBool/getString report the default until parsing changes it.
  f->value = f->defValue;
  return f;
}

std::string boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

Flag& Command::addBoolFlag(std::string name, char shorthand, std::string usage, bool defValue) {
  return addFlag(makeFlag(std::move(name), shorthand, FlagType::Bool, std::move(usage),
                          boolText(defValue)),
                 false);
}

Flag& Command::addStringFlag(std::string name, char shorthand, std::string defValue,
                             std::string usage) {
  return addFlag(makeFlag(std::move(name), shorthand, FlagType::String, std::move(usage),
                          std::move(defValue)),
                 false);
}

Flag& Command::addPersistentStringFlag(std::string name, char shorthand, std::string* target,
                                       std::string defValue, std::string usage) {
  auto f = makeFlag(std::move(name), shorthand, FlagType::String, std::move(usage),
                    std::move(defValue));
  f->target = target;
  // The bound variable gets the default at once, so it holds a value even when the flag never
  // appears.
  if (target != nullptr) *target = f->defValue;
  return addFlag(std::move(f), true);
}

Flag& Command::addPersistentBoolFlag(std::string name, char shorthand, std::string usage,
                                     bool defValue) {
  return addFlag(makeFlag(std::move(name), shorthand, FlagType::Bool, std::move(usage),
                          boolText(defValue)),
                 true);
}

void Command::ensureHelpFlag() {
  // findFlag also searches inherited flags, so an ancestor's persistent "help" flag stops a local
  // one from being added.
  if (findFlag("help") != nullptr) return;
  std::string n = name();
  addBoolFlag("help", 'h', "help for " + (n.empty() ? std::string("this command") : n));
}

// ---------------------------------------------------------------------------------------
// Introspection

std::string Command::name() const {
  // With no space, find returns npos and substr takes the whole string; "sync [app-name]" gives
  // "sync".
  auto end = use_.find(' ');
  return use_.substr(0, end);
}

std::string Command::commandPath() const {
  if (parent_ == nullptr) return name();
  // Recursion prepends each ancestor's name, so child "sync" under root "app" gives "app sync".
  return parent_->commandPath() + " " + name();
}

const Command& Command::root() const {
  const Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

Command& Command::root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

std::ostream& Command::out() const {
  // Streams are read from the root because execute() sets them only there.
  const Command& r = root();
  return r.out_ != nullptr ? *r.out_ : std::cout;
}

std::ostream& Command::err() const {
  const Command& r = root();
  return r.err_ != nullptr ? *r.err_ : std::cerr;
}

std::vector<Command*> Command::commands() const {
  std::vector<Command*> r;
  for (const auto& c : children_) r.push_back(c.get());
  return r;
}

std::vector<Command*> Command::sortedCommands() const {
  auto r = commands();
  // A stable sort keeps the order of addition among equal names.
  std::stable_sort(r.begin(), r.end(),
                   [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return r;
}

bool Command::isHelpCommand() const {
  // True only for the child the parent recorded in initDefaultCommands().
  return parent_ != nullptr && parent_->helpCommand_ == this;
}

bool Command::hasAvailableSubCommands() const {
  return std::any_of(children_.begin(), children_.end(),
                     [](const auto& c) { return c->isAvailableCommand(); });
}

bool Command::isAvailableCommand() const {
  if (hidden_ || isHelpCommand()) return false;
  // The recursion through hasAvailableSubCommands() lists a non-runnable group only when some
  // descendant is itself available.
  return runnable() || hasAvailableSubCommands();
}

std::vector<Flag*> Command::allFlags() const {
  std::vector<Flag*> r;
  // A linear scan by name where the first wins. Own flags shadow own persistent ones, and nearer
  // ancestors shadow farther ones.
  auto add = [&](Flag* f) {
    for (Flag* g : r)
      if (g->name == f->name) return;
    r.push_back(f);
  };
  for (const auto& f : flags_) add(f.get());
  for (const auto& f : persistent_) add(f.get());
  for (const Command* p = parent_; p != nullptr; p = p->parent_)
    for (const auto& f : p->persistent_) add(f.get());
  return r;
}

namespace {
void sortByName(std::vector<Flag*>& flags) {
  std::stable_sort(flags.begin(), flags.end(),
                   [](const Flag* a, const Flag* b) { return a->name < b->name; });
}
}  // namespace

std::vector<Flag*> Command::localFlags(bool sorted) const {
  std::vector<Flag*> r;
  for (const auto& f : flags_) r.push_back(f.get());
  // Own persistent flags are added only when no own local flag has the same name, which matches
  // the shadowing in allFlags().
  for (const auto& f : persistent_) {
    bool dup = std::any_of(r.begin(), r.end(), [&](Flag* g) { return g->name == f->name; });
    if (!dup) r.push_back(f.get());
  }
  if (sorted) sortByName(r);
  return r;
}

std::vector<Flag*> Command::inheritedFlags(bool sorted) const {
  auto local = localFlags(false);
  std::vector<Flag*> r;
  for (Flag* f : allFlags())
    if (std::find(local.begin(), local.end(), f) == local.end()) r.push_back(f);
  if (sorted) sortByName(r);
  return r;
}

Flag* Command::findFlag(std::string_view longName) const {
  for (Flag* f : allFlags())
    if (f->name == longName) return f;
  return nullptr;
}

Flag* Command::findShorthand(char shorthand) const {
  // Flags without a shorthand store 0, so this guard stops them from matching.
  if (shorthand == 0) return nullptr;
  for (Flag* f : allFlags())
    if (f->shorthand == shorthand) return f;
  return nullptr;
}

bool Command::getBool(std::string_view longName) const {
  const Flag* f = findFlag(longName);
  // setFlag stores bools normalised to "true"/"false", so a string compare is sufficient.
  return f != nullptr && f->isBool() && f->value == "true";
}

std::string Command::getString(std::string_view longName) const {
  const Flag* f = findFlag(longName);
  return f != nullptr ? f->value : std::string();
}

bool Command::changed(std::string_view longName) const {
  const Flag* f = findFlag(longName);
  return f != nullptr && f->changed;
}

// ---------------------------------------------------------------------------------------
// Finding the command

Command* Command::findNext(const std::string& word) const {
  // Children are searched in order of addition, name before aliases, and the first match wins.
  for (const auto& c : children_) {
    if (c->name() == word) return c.get();
    for (const auto& a : c->aliases_)
      if (a == word) return c.get();
  }
  return nullptr;
}

// True when `word` is a flag, written without "=", that takes the next word as its value.
// Unknown flags are assumed to take one.
bool Command::takesValue(const std::string& word) const {
  // A word carrying "=value" holds its own value. A cluster such as "-fj" (more than two
  // characters) is also treated as taking no next word.
  if (word.find('=') != std::string::npos) return false;
  if (startsWith(word, "--")) {
    const Flag* f = findFlag(std::string_view(word).substr(2));
    return f == nullptr || !f->isBool();
  }
  if (startsWith(word, "-") && word.size() == 2) {
    const Flag* f = findShorthand(word[1]);
    return f == nullptr || !f->isBool();
  }
  return false;
}

// The words of args that are neither flags nor flag values, up to "--".
std::vector<std::string> Command::stripFlags(const std::vector<std::string>& args) const {
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") break;
    if (takesValue(s)) {
      // For example, {"--config", "x"} stops here with no words, so "x" is never taken for a
      // command, while {"--config", "x", "sync"} skips "x" and finds "sync".
      if (args.size() - i - 1 <= 1) break;  // the value is the last word: nothing after it
      ++i;
      continue;
    }
    // A lone "-" and empty words are skipped, like flags.
    if (!s.empty() && s[0] != '-') words.push_back(s);
  }
  return words;
}

// args without the first occurrence of `word` that is not a flag or a flag value.
std::vector<std::string> Command::argsMinusFirst(const std::vector<std::string>& args,
                                                 const std::string& word) const {
  // The skipping matches stripFlags without its early stop, and only the first match is removed.
  // For example, {"-v", "sync", "x"} minus "sync" gives {"-v", "x"} when -v is a bool flag, so
  // flags on either side of the command word stay for run().
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") break;
    if (takesValue(s)) {
      ++i;
      continue;
    }
    if (!startsWith(s, "-") && s == word) {
      std::vector<std::string> r(args.begin(), args.begin() + static_cast<long>(i));
      r.insert(r.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      return r;
    }
  }
  return args;
}

std::string Command::suggestionsFor(const std::string& typed) const {
  std::string block;
  for (const auto& c : children_) {
    if (!c->isAvailableCommand()) continue;
    std::string n = c->name();
    // The prefix match ignores case, so "ST" suggests "status". Unavailable children, including
    // hidden ones and the help command, never appear.
    if (editDistance(typed, n) <= kSuggestionDistance || startsWith(lowerAscii(n), lowerAscii(typed)))
      block += "\t" + n + "\n";
  }
  if (block.empty()) return block;
  return "\n\nDid you mean this?\n" + block;
}

Command::FindResult Command::find(const std::vector<std::string>& args) {
  Command* c = this;
  std::vector<std::string> rest = args;
  while (true) {
    // Each round removes one command word from rest and records it in calledAs_. The walk stops at
    // the first leading word that names no child.
    auto words = c->stripFlags(rest);
    if (words.empty()) break;
    Command* next = c->findNext(words[0]);
    if (next == nullptr) break;
    rest = c->argsMinusFirst(rest, words[0]);
    next->calledAs_ = words[0];
    c = next;
  }
  FindResult r{c, rest, {}};
  // Only the root with the Default rule and subcommands reports a leftover word. "app bogus"
  // fails, while in "app sync bogus" the word "bogus" goes to sync as a positional argument.
  if (c->argsRule_ == ArgsRule::Default && c->hasSubCommands() && c->parent_ == nullptr) {
    auto words = c->stripFlags(rest);
    if (!words.empty())
      r.error = "unknown command " + quote(words[0]) + " for " + quote(c->commandPath()) +
                c->suggestionsFor(words[0]);
  }
  return r;
}

// ---------------------------------------------------------------------------------------
// Parsing flags

Status Command::setFlag(Flag& flag, const std::string& value) {
  // Bool values are normalised, so "T" is stored as "true". changed is set only after a value was
  // accepted.
  if (flag.isBool()) {
    bool b = false;
    if (!parseBoolText(value, b))
      return fail("invalid argument " + quote(value) + " for " + quote(flag.displayNames()) +
                  " flag: parsing " + quote(value) + ": invalid syntax");
    flag.value = b ? "true" : "false";
  } else {
    flag.value = value;
    // A bound string flag mirrors each accepted value into its target.
    if (flag.target != nullptr) *flag.target = value;
  }
  flag.changed = true;
  return {};
}

Status Command::parseFlags(const std::vector<std::string>& args,
                           std::vector<std::string>& positional) {
  size_t i = 0;
  while (i < args.size()) {
    const std::string& s = args[i++];
    // Words shorter than two characters or not starting with '-' are positional, including a lone
    // "-".
    if (s.size() < 2 || s[0] != '-') {
      positional.push_back(s);
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {  // "--" ends the flags
        positional.insert(positional.end(), args.begin() + static_cast<long>(i), args.end());
        break;
      }
      std::string name = s.substr(2);
      // Words such as "---x" and "--=x" are rejected.
      if (name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + s);
      auto eq = name.find('=');
      std::string flagName = name.substr(0, eq);
      Flag* f = findFlag(flagName);
      if (f == nullptr) return fail("unknown flag: --" + flagName);
      std::string value;
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
      } else if (f->isBool()) {
        value = "true";
      } else if (i < args.size()) {
        value = args[i++];
      } else {
        return fail("flag needs an argument: " + s);
      }
      if (auto st = setFlag(*f, value); !st) return st;
      continue;
    }
    // One or more short flags in one word: "-f", "-fj", "-dVALUE", "-d=VALUE".
    const std::string cluster = s.substr(1);
    std::string shorts = cluster;
    // Letters are consumed left to right. "-fj" with bool f gives f=true and continues with j.
    // "-dVALUE" and "-d=VALUE" both give d "VALUE". For a string flag, "-d=" gives d "=" because
    // the '=' form needs more than two characters.
    while (!shorts.empty()) {
      char c = shorts[0];
      Flag* f = findShorthand(c);
      std::string letter = quoteRune(static_cast<unsigned char>(c));
      if (f == nullptr) return fail("unknown shorthand flag: " + letter + " in -" + cluster);
      std::string value;
      std::string rest = shorts.substr(1);
      if (shorts.size() > 2 && shorts[1] == '=') {
        value = shorts.substr(2);
        rest.clear();
      } else if (f->isBool()) {
        value = "true";
      } else if (shorts.size() > 1) {
        value = shorts.substr(1);
        rest.clear();
      } else if (i < args.size()) {
        value = args[i++];
      } else {
        return fail("flag needs an argument: " + letter + " in -" + cluster);
      }
      if (auto st = setFlag(*f, value); !st) return st;
      shorts = rest;
    }
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// Running

Status Command::validateArgs(const std::vector<std::string>& args) const {
  // Only the None rule checks anything; Default accepts every positional argument.
  if (argsRule_ == ArgsRule::None && !args.empty())
    return fail("unknown command " + quote(args[0]) + " for " + quote(commandPath()));
  return {};
}

// Runs this (selected) command with the words left after the command words.
int Command::run(const std::vector<std::string>& args) {
  // The help flag is added before parsing so -h/--help are recognised. Help is checked before
  // validateArgs, so "--help extra" still prints help.
  ensureHelpFlag();
  auto showError = [&](const Error& e) {
    err() << "Error: " << e.message << "\n" << usageText() << "\n";
    return 1;
  };
  std::vector<std::string> positional;
  if (disableFlagParsing_) {
    positional = args;
  } else if (auto st = parseFlags(args, positional); !st) {
    return showError(st.error());
  }
  // A group command without a handler prints its help and exits 0.
  if (getBool("help") || !runnable()) {
    out() << helpText();
    return 0;
  }
  if (auto st = validateArgs(positional); !st) return showError(st.error());
  // A handler error prints "Error:" and the usage text to err and gives exit status 1.
  if (auto st = handler_(*this, positional); !st) return showError(st.error());
  return 0;
}

void Command::initDefaultCommands() {
  // defaultsAdded_ makes repeated calls harmless; a command without children gets neither a help
  // nor a completion command.
  if (defaultsAdded_ || children_.empty()) return;
  defaultsAdded_ = true;

  auto help = std::make_unique<Command>(
      "help [command]", "Help about any command",
      "Help provides help for any command in the application.\nSimply type " + name() +
          " help [path to command] for full details.");
  help->setHandler([](Command& self, const std::vector<std::string>& words) -> Status {
    Command& top = self.root();
    // The lookup starts from the root, so "help sync" resolves the same words a normal invocation
    // would.
    auto found = top.find(words);
    if (!found.error.empty()) {
      self.err() << "Unknown help topic " << quoteWords(words) << "\n" << top.usageText();
      // An unknown topic is reported on err but still returns success, so the exit status stays 0.
      return {};
    }
    found.cmd->ensureHelpFlag();
    self.out() << found.cmd->helpText();
    return {};
  });
  // Recording helpCommand_ makes isHelpCommand() keep it out of the available lists and
  // suggestions.
  helpCommand_ = &addCommand(std::move(help));

  addCompletionCommand(*this);
}

void Command::initCompleteCommand(const std::vector<std::string>& args) {
  Command& complete = addCompleteRequestCommand(*this);
  auto found = find(args);
  // The request command is kept only when args select it, so it never shows in help, suggestions
  // or unknown-command checks.
  if (!found.error.empty() || found.cmd != &complete) removeCommand(&complete);
}

int Command::execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  out_ = &out;
  err_ = &err;
  // Defaults are added before the completion check and find(), so "help" and "completion" can be
  // selected. Resetting the streams afterwards restores the std::cout/std::cerr fallback.
  initDefaultCommands();
  initCompleteCommand(args);

  int status = 0;
  auto found = find(args);
  if (!found.error.empty()) {
    err << "Error: " << found.error << "\n" << "Run '" << commandPath() << " --help' for usage.\n";
    status = 1;
  } else {
    status = found.cmd->run(found.args);
  }
  out.flush();
  err.flush();
  out_ = nullptr;
  err_ = nullptr;
  return status;
}

// ---------------------------------------------------------------------------------------
// Help and usage

namespace {

std::string trimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' ||
                        s.back() == '\r' || s.back() == '\v' || s.back() == '\f'))
    s.pop_back();
  return s;
}

// The flag lines of one block: names column, then help texts aligned three columns after the
// widest names column.
std::string flagUsages(const std::vector<Flag*>& flags) {
  std::vector<std::pair<std::string, std::string>> lines;
  size_t width = 0;
  for (const Flag* f : flags) {
    if (f->hidden) continue;
    std::string left = f->shorthand != 0 ? std::string("  -") + f->shorthand + ", --" + f->name
                                         : "      --" + f->name;
    if (!f->isBool()) left += " string";
    // codePoints keeps the alignment right for names with multi-byte characters.
    width = std::max(width, codePoints(left));
    std::string right = f->usage;
    bool zero = f->isBool() ? f->defValue == "false" : f->defValue.empty();
    if (!zero) right += " (default " + (f->isBool() ? f->defValue : quote(f->defValue)) + ")";
    lines.emplace_back(std::move(left), std::move(right));
  }
  // A help text of several lines continues under its first line.
  const std::string indent = "\n" + std::string(width + 3, ' ');
  std::string r;
  for (const auto& [left, right] : lines) {
    std::string text;
    for (char c : right) text += c == '\n' ? indent : std::string(1, c);
    r += padRight(left, width) + "   " + text + "\n";
  }
  return r;
}

bool anyVisible(const std::vector<Flag*>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->hidden; });
}

}  // namespace

std::string Command::usageText() const {
  std::string s = "Usage:";
  const bool subs = hasAvailableSubCommands();
  if (runnable()) {
    std::string line = parent_ != nullptr ? parent_->commandPath() + " " + use_ : use_;
    // " [flags]" is appended only when some flag is visible and the use text does not already
    // contain it.
    if (!disableFlagsInUseLine_ && anyVisible(allFlags()) && line.find("[flags]") == std::string::npos) line += " [flags]";
    s += "\n  " + line;
  }
  if (subs) s += "\n  " + commandPath() + " [command]";
  if (subs) {
    size_t width = kMinNamePadding;
    // All children count toward the width, including hidden ones, measured in bytes.
    for (const auto& c : children_) width = std::max(width, c->name().size());
    s += "\n\nAvailable Commands:";
    for (const Command* c : sortedCommands()) {
      // The help command is listed even though it is not "available"; other unavailable children
      // are skipped.
      if (!c->isAvailableCommand() && c->name() != "help") continue;
      s += "\n  " + padRight(c->name(), width) + " " + c->short_;
    }
  }
  auto local = localFlags();
  // trimRight drops the final newline of the flag block so sections join with exactly one blank
  // line.
  if (anyVisible(local)) s += "\n\nFlags:\n" + trimRight(flagUsages(local));
  auto inherited = inheritedFlags();
  if (anyVisible(inherited)) s += "\n\nGlobal Flags:\n" + trimRight(flagUsages(inherited));
  if (subs)
    s += "\n\nUse \"" + commandPath() + " [command] --help\" for more information about a command.";
  s += "\n";
  return s;
}

std::string Command::helpText() const {
  std::string s;
  // The long description wins over the short one. Usage is added only for runnable commands or
  // ones with children.
  std::string desc = trimRight(!long_.empty() ? long_ : short_);
  if (!desc.empty()) s += desc + "\n\n";
  if (runnable() || hasSubCommands()) s += usageText();
  return s;
}

}  // namespace korvane::cli
