/*
 * Drives a small command tree through `execute` with string streams and checks the exact results:
 * which handler runs with which flag values and positional words, the exit status, and the exact
 * stdout and stderr text for errors, suggestions and help pages. `Tool` builds the tree, and a
 * shared recording handler copies what it sees into `Tool`'s fields. `exec` keeps the text of both
 * streams. Most cases build a fresh `Tool`, so recorded fields and flag values start from their
 * defaults.
 */
#include "cli/command.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korvane::cli {
namespace {

// A small tree with the shapes the framework must handle: a bound inherited flag, a command
// with text and boolean flags (long and short), a group without handler, a command whose
// use words name an argument.
struct Tool {
  // Bound to the persistent flag. Adding the flag already sets it to the default, before any
  // parse, as the bound-flag test shows.
  std::string localPath;
  // Stays false when parsing, an error or a help page stops before a handler runs.
  bool called = false;
  std::vector<std::string> args;
  std::string name, calledFor;
  bool force = false, json = false;
  std::unique_ptr<Command> root;
  // Whole text written to stdout and stderr by the last `exec`.
  std::string out, err;

  Tool() {
    root = std::make_unique<Command>("tool", "Tool title", "Tool does things.\n\n");
    root->addPersistentStringFlag("local-path", 0, &localPath, "/home/pi/.tool",
                                  "Local storage path");
    // Shared by every leaf. It reads flag values by name through the command it was called for, so
    // `calledFor` tells which leaf ran.
    auto record = [this](Command& cmd, const std::vector<std::string>& a) -> Status {
      called = true;
      calledFor = cmd.commandPath();
      args = a;
      name = cmd.getString("name");
      force = cmd.getBool("force");
      json = cmd.getBool("json");
      // A failing status makes `execute` print "Error: it failed" and the run usage on stderr and
      // return 1, as in the error table.
      if (cmd.getString("name") == "fail") return fail("it failed");
      return {};
    };
    auto& run = root->addCommand("run", "Run something", record);
    run.addStringFlag("name", 'n', "", "Name to use");
    run.addBoolFlag("force", 'f', "Force it");
    run.addBoolFlag("json", 'j', "Output in JSON format");
    run.addBoolFlag("dry-run", 0, "Show what would be done");
    // No handler, so naming this group prints its help page instead of running anything.
    auto& group = root->addCommand("group", "Group of things");
    // Only the first use word is the command name: the path is "tool group sync", and "[item]"
    // appears only in the usage line.
    group.addCommand("sync [item]", "Sync items", record).addBoolFlag("all", 0, "All items");
    group.addCommand("list", "List items", record);
    root->addCommand("status", "Show status", record);
  }

  // Returns the exit status of `execute`: 0 on success or a help page, 1 on errors.
  int exec(std::vector<std::string> a) {
    std::ostringstream o, e;
    int rc = root->execute(a, o, e);
    out = o.str();
    err = e.str();
    return rc;
  }
};

// Covers long and short flags, "=" values, joined short letters, repeated flags (the last value
// wins), booleans that never take the next word, "--" ending flag parsing, and the persistent flag
// before or after the command word.
TEST(CommandParse, FlagFormsAndPositionals) {
  struct Case {
    std::vector<std::string> args;
    std::string name;
    bool force, json;
    std::string localPath;
    std::vector<std::string> positional;
  };
  // Same default given to the persistent flag in `Tool`, expected whenever no case sets the path.
  const std::string def = "/home/pi/.tool";
  const Case cases[] = {
      {{"run"}, "", false, false, def, {}},
      {{"run", "--name", "x"}, "x", false, false, def, {}},
      {{"run", "--name=x=y"}, "x=y", false, false, def, {}},
      {{"run", "--name="}, "", false, false, def, {}},
      {{"run", "-n", "x"}, "x", false, false, def, {}},
      {{"run", "-nx"}, "x", false, false, def, {}},
      {{"run", "-n=x"}, "x", false, false, def, {}},
      {{"run", "-n", "--force"}, "--force", false, false, def, {}},
      {{"run", "-fj"}, "", true, true, def, {}},
      {{"run", "-fjn", "v"}, "v", true, true, def, {}},
      {{"run", "-fjnv"}, "v", true, true, def, {}},
      {{"run", "-f=false"}, "", false, false, def, {}},
      {{"run", "--force=false", "-f"}, "", true, false, def, {}},
      {{"run", "-f", "--force=0"}, "", false, false, def, {}},
      {{"run", "--name", "a", "--name", "b"}, "b", false, false, def, {}},
      {{"run", "--force", "false"}, "", true, false, def, {"false"}},
      {{"run", "a", "--force", "b", "-j", "c"}, "", true, true, def, {"a", "b", "c"}},
      {{"run", "--", "--force", "-j"}, "", false, false, def, {"--force", "-j"}},
      {{"run", "-", ""}, "", false, false, def, {"-", ""}},
      {{"--local-path", "/x", "run"}, "", false, false, "/x", {}},
      {{"--local-path=/x", "run", "extra"}, "", false, false, "/x", {"extra"}},
      {{"run", "--local-path", "/y"}, "", false, false, "/y", {}},
      {{"run", "--local-path="}, "", false, false, "", {}},
      {{"run", "--local-path", ""}, "", false, false, "", {}},
      {{"run", "--local-path", "/a", "--local-path", "/b"}, "", false, false, "/b", {}},
  };
  // Each row must reach the run handler with status 0 and leave both streams empty.
  for (const auto& c : cases) {
    Tool t;
    std::string label;
    // Brackets keep empty and "-" words visible in failure messages.
    for (const auto& a : c.args) label += "[" + a + "]";
    ASSERT_EQ(t.exec(c.args), 0) << label << t.err;
    EXPECT_TRUE(t.called) << label;
    EXPECT_EQ(t.calledFor, "tool run") << label;
    EXPECT_EQ(t.name, c.name) << label;
    EXPECT_EQ(t.force, c.force) << label;
    EXPECT_EQ(t.json, c.json) << label;
    EXPECT_EQ(t.localPath, c.localPath) << label;
    EXPECT_EQ(t.args, c.positional) << label;
    EXPECT_EQ(t.out, "") << label;
    EXPECT_EQ(t.err, "") << label;
  }
}

// Accepted texts are 1/0, t/f and true/false in lower, upper or leading-capital case. Mixed case
// such as "tRUE", a leading blank, "" and other words fail with status 1 before the handler runs.
TEST(CommandParse, BooleanValues) {
  const std::pair<const char*, bool> values[] = {
      {"1", true},     {"0", false},     {"t", true},    {"f", false},
      {"T", true},     {"F", false},     {"true", true}, {"false", false},
      {"TRUE", true},  {"FALSE", false}, {"True", true}, {"False", false},
  };
  for (const auto& [text, want] : values) {
    Tool t;
    ASSERT_EQ(t.exec({"run", std::string("--force=") + text}), 0) << text;
    EXPECT_EQ(t.force, want) << text;
    // A second fixture checks the short "-j=" form separately from the long "--force=" form.
    Tool s;
    ASSERT_EQ(s.exec({"run", std::string("-j=") + text}), 0) << text;
    EXPECT_EQ(s.json, want) << text;
  }
  for (const char* bad : {"yes", "no", "tRUE", "2", "", " true"}) {
    Tool t;
    EXPECT_EQ(t.exec({"run", std::string("--force=") + bad}), 1) << bad;
    EXPECT_FALSE(t.called);
  }
}

// The bound string holds the default from registration onward. A leaf's parse writes through to
// it, and `getString` on the leaf sees the same value. "-p/q" joins the value to the shorthand
// letter.
TEST(CommandParse, InheritedFlagIsBoundFromDefinition) {
  std::string bound = "untouched";
  Command root("r", "R");
  root.addPersistentStringFlag("path", 'p', &bound, "/def", "Path");
  EXPECT_EQ(bound, "/def");
  std::string seen;
  root.addCommand("leaf", "Leaf", [&](Command& c, const std::vector<std::string>&) -> Status {
    seen = c.getString("path");
    return {};
  });
  std::ostringstream o, e;
  ASSERT_EQ(root.execute({"leaf", "-p/q"}, o, e), 0) << e.str();
  EXPECT_EQ(bound, "/q");
  EXPECT_EQ(seen, "/q");
}

// Flags are sorted by name, "-h, --help" is added automatically, and descriptions line up after
// the longest name. Inherited flags go under "Global Flags" with their non-empty default quoted.
// The empty default of "name" is not shown.
const char* kRunUsage =
    "Usage:\n"
    "  tool run [flags]\n"
    "\n"
    "Flags:\n"
    "      --dry-run       Show what would be done\n"
    "  -f, --force         Force it\n"
    "  -h, --help          help for run\n"
    "  -j, --json          Output in JSON format\n"
    "  -n, --name string   Name to use\n"
    "\n"
    "Global Flags:\n"
    "      --local-path string   Local storage path (default \"/home/pi/.tool\")\n";

// Every row expects status 1, nothing on stdout, and on stderr "Error: ", the message, the run
// usage and one extra newline.
TEST(CommandErrors, FlagAndHandlerErrorsPrintUsageToStderr) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const Case cases[] = {
      {{"run", "--bogus"}, "unknown flag: --bogus"},
      {{"run", "--bogus=1"}, "unknown flag: --bogus"},
      {{"run", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"run", "-fx"}, "unknown shorthand flag: 'x' in -fx"},
      {{"run", "-x=1"}, "unknown shorthand flag: 'x' in -x=1"},
      {{"run", "--name"}, "flag needs an argument: --name"},
      {{"run", "-n"}, "flag needs an argument: 'n' in -n"},
      {{"run", "-fn"}, "flag needs an argument: 'n' in -fn"},
      {{"run", "--local-path"}, "flag needs an argument: --local-path"},
      {{"run", "--force=maybe"},
       "invalid argument \"maybe\" for \"-f, --force\" flag: parsing \"maybe\": invalid syntax"},
      {{"run", "--dry-run=2"},
       "invalid argument \"2\" for \"--dry-run\" flag: parsing \"2\": invalid syntax"},
      {{"run", "-f=yes"},
       "invalid argument \"yes\" for \"-f, --force\" flag: parsing \"yes\": invalid syntax"},
      {{"run", "---force"}, "bad flag syntax: ---force"},
      {{"run", "--=x"}, "bad flag syntax: --=x"},
      {{"run", "--name", "fail"}, "it failed"},
      // the first error stops parsing, even before a help flag
      {{"run", "--bogus", "--help"}, "unknown flag: --bogus"},
  };
  for (const auto& c : cases) {
    Tool t;
    // The text is used as the label because some rows have an empty-looking first word.
    EXPECT_EQ(t.exec(c.args), 1) << c.text;
    EXPECT_EQ(t.out, "") << c.text;
    EXPECT_EQ(t.err, "Error: " + c.text + "\n" + kRunUsage + "\n") << c.text;
  }
}

// Suggestions ignore letter case and accept a prefix or an edit distance of at most 2. "complet"
// finds the completion command that the framework adds to the root without `Tool` adding it.
TEST(CommandErrors, UnknownCommandAtRootWithSuggestions) {
  struct Case {
    std::string word;
    std::string suggestions;
  };
  const Case cases[] = {
      {"bogus", ""},
      {"stauts", "\tstatus\n"},
      {"RUN", "\trun\n"},          // letter case ignored
      {"s", "\tstatus\n"},          // prefix
      {"grup", "\trun\n\tgroup\n"},  // both within distance 2, in the order added
      {"statu", "\tstatus\n"},
      {"rn", "\trun\n"},
      {"hel", ""},                  // the help command is never suggested
      {"complet", "\tcompletion\n"},
  };
  for (const auto& c : cases) {
    Tool t;
    // The unknown command is reported, not the unknown flag after it.
    EXPECT_EQ(t.exec({c.word, "--whatever"}), 1) << c.word;
    std::string block = c.suggestions.empty() ? "" : "\n\nDid you mean this?\n" + c.suggestions;
    EXPECT_EQ(t.err, "Error: unknown command \"" + c.word + "\" for \"tool\"" + block +
                         "\nRun 'tool --help' for usage.\n")
        << c.word;
    EXPECT_EQ(t.out, "");
    EXPECT_FALSE(t.called);
  }
  // Hidden commands are never suggested.
  Command root("x", "X");
  // Separate tree to show the hidden "alpine" left out, even though "alp" is a prefix of it.
  auto noop = [](Command&, const std::vector<std::string>&) -> Status { return {}; };
  root.addCommand("zeta", "Z", noop);
  root.addCommand("alpha", "A", noop);
  root.addCommand("alps", "A", noop);
  root.addCommand("alpine", "A", noop).setHidden(true);
  std::ostringstream o, e;
  EXPECT_EQ(root.execute({"alp"}, o, e), 1);
  EXPECT_EQ(e.str(),
            "Error: unknown command \"alp\" for \"x\"\n\nDid you mean this?\n\talpha\n\talps\n\n"
            "Run 'x --help' for usage.\n");
}

TEST(CommandErrors, WordsAreMatchedExactlyAndOnlyTheRootRejectsLeftovers) {
  Tool t;
  EXPECT_EQ(t.exec({"Run"}), 1);  // no case folding
  Tool p;
  EXPECT_EQ(p.exec({"ru"}), 1);  // no prefix matching
  Tool s;
  // A leaf without subcommands takes the leftover words as positionals; only the root turns a
  // leftover word into an unknown-command error.
  EXPECT_EQ(s.exec({"status", "extra", "words"}), 0);
  EXPECT_EQ(s.args, (std::vector<std::string>{"extra", "words"}));
  Tool g;
  // "--all" after the positional word is still parsed as sync's own flag.
  EXPECT_EQ(g.exec({"group", "sync", "name", "--all"}), 0);
  EXPECT_EQ(g.calledFor, "tool group sync");
  EXPECT_EQ(g.args, std::vector<std::string>{"name"});
  // Unknown flags before the command word take the next word as their value: no command.
  Tool u;
  EXPECT_EQ(u.exec({"--bogus", "run"}), 1);
  // Only the error line and the first letter of the root's usage are compared.
  EXPECT_EQ(u.err.substr(0, 30), "Error: unknown flag: --bogus\nU");
}

// A command without a handler shows "[command]" in its usage line, lists its subcommands and ends
// with the pointer to per-command help.
const char* kGroupHelp =
    "Group of things\n"
    "\n"
    "Usage:\n"
    "  tool group [command]\n"
    "\n"
    "Available Commands:\n"
    "  list        List items\n"
    "  sync        Sync items\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for group\n"
    "\n"
    "Global Flags:\n"
    "      --local-path string   Local storage path (default \"/home/pi/.tool\")\n"
    "\n"
    "Use \"tool group [command] --help\" for more information about a command.\n";

// Help output goes to stdout with status 0 and no handler call. This covers a group given an
// unknown word, extra words after a help topic, a help flag after positionals, and a persistent
// flag before "help".
TEST(CommandHelp, PagesGoToStdoutWithStatusZero) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string syncHelp =
      "Sync items\n\nUsage:\n  tool group sync [item] [flags]\n\nFlags:\n"
      "      --all    All items\n  -h, --help   help for sync\n\nGlobal Flags:\n"
      "      --local-path string   Local storage path (default \"/home/pi/.tool\")\n";
  const Case cases[] = {
      {{"group"}, kGroupHelp},
      {{"group", "bogus"}, kGroupHelp},
      {{"group", "--help"}, kGroupHelp},
      {{"help", "group"}, kGroupHelp},
      {{"help", "group", "nothing"}, kGroupHelp},
      {{"group", "sync", "-h"}, syncHelp},
      {{"group", "sync", "x", "--help=true", "--all"}, syncHelp},
      {{"help", "group", "sync"}, syncHelp},
      {{"--local-path", "/z", "help", "group", "sync"}, syncHelp},
      {{"run", "--help"}, std::string("Run something\n\n") + kRunUsage},
  };
  for (const auto& c : cases) {
    Tool t;
    EXPECT_EQ(t.exec(c.args), 0) << c.args[0];
    EXPECT_EQ(t.out, c.out) << c.args[0];
    EXPECT_EQ(t.err, "");
    EXPECT_FALSE(t.called);
  }
  // "--help=false" turns the help flag off, so the handler runs normally.
  Tool f;
  EXPECT_EQ(f.exec({"run", "--help=false"}), 0);
  EXPECT_TRUE(f.called);
}

// The root page starts with the long description and lists commands alphabetically, including the
// automatic completion and help commands.
TEST(CommandHelp, RootPageAndHelpCommand) {
  const std::string commands =
      "Usage:\n"
      "  tool [command]\n"
      "\n"
      "Available Commands:\n"
      "  completion  Generate the autocompletion script for the specified shell\n"
      "  group       Group of things\n"
      "  help        Help about any command\n"
      "  run         Run something\n"
      "  status      Show status\n"
      "\n"
      "Flags:\n";
  const std::string closing =
      "\nUse \"tool [command] --help\" for more information about a command.\n";
  const std::string rootHelp =
      "Tool does things.\n\n" + commands +
      "  -h, --help                help for tool\n"
      "      --local-path string   Local storage path (default \"/home/pi/.tool\")\n" + closing;
  // The same root page is printed for no words, "help", either help flag, a lone persistent flag,
  // and "-h" given before the command word.
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"help"}, {"--help"}, {"-h"}, {"--local-path", "/q"},
        {"-h", "run"}}) {
    Tool t;
    EXPECT_EQ(t.exec(args), 0);
    EXPECT_EQ(t.out, rootHelp);
    EXPECT_EQ(t.err, "");
  }

  // The help command describes itself with its own long text and lists only its help flag.
  Tool h;
  EXPECT_EQ(h.exec({"help", "help"}), 0);
  EXPECT_EQ(h.out,
            "Help provides help for any command in the application.\n"
            "Simply type tool help [path to command] for full details.\n\n"
            "Usage:\n  tool help [command] [flags]\n\nFlags:\n  -h, --help   help for help\n\n"
            "Global Flags:\n"
            "      --local-path string   Local storage path (default \"/home/pi/.tool\")\n");

  // An unknown topic: the words, then the root's usage, on stderr; still status 0.
  Tool u;
  EXPECT_EQ(u.exec({"help", "bogus", "more"}), 0);
  EXPECT_EQ(u.out, "");
  // The unknown words are shown back-quoted inside brackets, followed by the root usage without
  // its long description.
  EXPECT_EQ(u.err, "Unknown help topic [`bogus` `more`]\n" + commands +
                       "      --local-path string   Local storage path (default "
                       "\"/home/pi/.tool\")\n" + closing);
}

// Separate tree to check column width for a long name. Escaped quotes appear in a string default,
// and a multi-line description continues under the description column. A true boolean default is
// shown, while an empty string default is left out.
TEST(CommandHelp, FlagColumnsAndDefaults) {
  Command root("x", "X");
  auto& c = root.addCommand("cmd", "Cmd", [](Command&, const std::vector<std::string>&) -> Status {
    return {};
  });
  c.addStringFlag("a", 'a', "va\"l", "Quoted default");
  c.addStringFlag("very-long-name", 0, "", "Two\nlines");
  c.addBoolFlag("on", 0, "Defaults on", true);
  std::ostringstream o, e;
  ASSERT_EQ(root.execute({"cmd", "-h"}, o, e), 0);
  EXPECT_EQ(o.str(),
            "Cmd\n\nUsage:\n  x cmd [flags]\n\nFlags:\n"
            "  -a, --a string                Quoted default (default \"va\\\"l\")\n"
            "  -h, --help                    help for cmd\n"
            "      --on                      Defaults on (default true)\n"
            "      --very-long-name string   Two\n"
            "                                lines\n");
}

// "--help=false" gets past help handling, so `ArgsRule::None` rejects the positionals. It names
// only "extra", for the leaf's path, followed by the leaf's usage.
TEST(CommandRun, NoArgsRuleReportsFirstWord) {
  Command root("x", "X");
  auto& leaf = root.addCommand("leaf", "Leaf", [](Command&, const std::vector<std::string>&)
                                                   -> Status { return {}; });
  leaf.setArgsRule(ArgsRule::None);
  std::ostringstream o, e;
  EXPECT_EQ(root.execute({"leaf", "--help=false", "extra", "more"}, o, e), 1);
  EXPECT_EQ(e.str(),
            "Error: unknown command \"extra\" for \"x leaf\"\nUsage:\n  x leaf [flags]\n\n"
            "Flags:\n  -h, --help   help for leaf\n\n");
}

}  // namespace
}  // namespace korvane::cli
