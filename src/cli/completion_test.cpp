/*
 * Tests the completion support on a small tree built by makeTree. It checks the hidden request
 * command's answers, which are candidate lines followed by a ":" status line, and that this
 * command stays out of help output and typo messages. It also checks the per-shell scripts printed
 * by "completion <shell>" and the error and help pages of the completion commands. Every check
 * goes through request, which builds a fresh tree and runs Command::execute with captured streams,
 * so no flag state carries from one case to the next.
 */
#include "cli/completion.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korvane::cli {
namespace {

// Handler that ignores its arguments and returns an empty Status, so run, sync, list and secret
// succeed while doing nothing.
Status noop(Command&, const std::vector<std::string>&) { return {}; }

// A tree with a bound inherited flag, a command with text and boolean flags and a group.
std::unique_ptr<Command> makeTree(std::string& path) {
  auto root = std::make_unique<Command>("tool", "Tool", "Tool does things.");
  // The inherited flag writes into the caller's `path`, which must outlive the tree; the "/def"
  // default is what the help pages below show in Global Flags.
  root->addPersistentStringFlag("local-path", 0, &path, "/def", "Local storage path");
  auto& run = root->addCommand("run", "Run something", noop);
  run.addStringFlag("name", 'n', "", "Name to use");
  run.addBoolFlag("force", 'f', "Force it");
  run.addBoolFlag("json", 'j', "Output in JSON format");
  auto& group = root->addCommand("group", "Group of things");
  group.addCommand("sync [item]", "Sync items", noop).addBoolFlag("all", 0, "All items");
  group.addCommand("list", "List items", noop);
  // Hidden, so no expected root candidate list below includes "secret".
  root->addCommand("secret", "Hidden one", noop).setHidden(true);
  return root;
}

// What one execute call produced: its return code and all text written to each stream.
struct Answer {
  int status;
  std::string out, err;
};

// `path` is declared before `root`, so it is destroyed after the tree that writes into it.
Answer request(std::vector<std::string> args) {
  std::string path;
  auto root = makeTree(path);
  std::ostringstream o, e;
  int rc = root->execute(args, o, e);
  return {rc, o.str(), e.str()};
}

// Each case sends one request line and expects the candidates sorted, one per line with a tab and
// description (bare words for __completeNoDesc), then ":" and a number. In these cases 4 goes with
// word or flag lists and plain arguments, 0 with a flag's value, and 1 with a line that cannot be
// parsed, while the request itself always exits 0 and writes no error.
TEST(CompletionRequest, Answers) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // For "run -" the order traces as own flags sorted by long name with --help among them (--force,
  // -f, --help, -h, --json, -j, --name, -n), each long form before its short form, then the
  // inherited --local-path last.
  const Case cases[] = {
      {{"__complete", ""},
       "completion\tGenerate the autocompletion script for the specified shell\n"
       "group\tGroup of things\nhelp\tHelp about any command\nrun\tRun something\n:4\n"},
      {{"__complete", "r"}, "run\tRun something\n:4\n"},
      {{"__completeNoDesc", ""}, "completion\ngroup\nhelp\nrun\n:4\n"},
      {{"__complete", "--local-path", "/x", "gr"}, "group\tGroup of things\n:4\n"},
      {{"__complete", "group", ""}, "list\tList items\nsync\tSync items\n:4\n"},
      {{"__complete", "completion", ""},
       "bash\tGenerate the autocompletion script for bash\n"
       "fish\tGenerate the autocompletion script for fish\n"
       "powershell\tGenerate the autocompletion script for powershell\n"
       "zsh\tGenerate the autocompletion script for zsh\n:4\n"},
      // flags: own then inherited, long and short forms
      {{"__complete", "run", "-"},
       "--force\tForce it\n-f\tForce it\n--help\thelp for run\n-h\thelp for run\n"
       "--json\tOutput in JSON format\n-j\tOutput in JSON format\n--name\tName to use\n"
       "-n\tName to use\n--local-path\tLocal storage path\n:4\n"},
      {{"__completeNoDesc", "run", "--"}, "--force\n--help\n--json\n--name\n--local-path\n:4\n"},
      {{"__complete", "run", "--j"}, "--json\tOutput in JSON format\n:4\n"},
      // flags already given are not offered again
      {{"__complete", "run", "-j", "--name=x", "--"}, "--force\tForce it\n--help\thelp for run\n"
                                                       "--local-path\tLocal storage path\n:4\n"},
      {{"__complete", "group", "sync", "--a"}, "--all\tAll items\n:4\n"},
      // a flag value: nothing to offer, file names allowed
      {{"__complete", "run", "--name", ""}, ":0\n"},
      {{"__complete", "run", "-fn", ""}, ":0\n"},
      {{"__complete", "--local-path", ""}, ":0\n"},
      {{"__complete", "run", "--local-path=/t"}, ":0\n"},
      // arguments of a command without subcommands, and after "--"
      {{"__complete", "run", ""}, ":4\n"},
      {{"__complete", "run", "--", "-"}, ":4\n"},
      {{"__complete", "group", "x", ""}, ":4\n"},
      // the help command completes command words
      {{"__complete", "help", ""},
       "completion\tGenerate the autocompletion script for the specified shell\n"
       "group\tGroup of things\nhelp\tHelp about any command\nrun\tRun something\n:4\n"},
      {{"__complete", "help", "group", "s"}, "sync\tSync items\n:4\n"},
      // a line that cannot be parsed
      {{"__complete", "bogus", ""}, ":1\n"},
      {{"__complete", "run", "--bogus", ""}, ":1\n"},
  };
  for (const auto& c : cases) {
    std::string label;
    // Brackets make empty words visible, e.g. the first case is labelled ["__complete"][""].
    for (const auto& a : c.args) label += "[" + a + "]";
    auto a = request(c.args);
    EXPECT_EQ(a.status, 0) << label;
    EXPECT_EQ(a.out, c.out) << label;
    EXPECT_EQ(a.err, "") << label;
  }
}

// Plain help must not mention the request command, and a near-miss of its name gives a plain
// unknown-command error with only the usage hint, no suggestion line.
TEST(CompletionRequest, HiddenFromHelpAndSuggestionsWhenNotCalled) {
  auto help = request({"help"});
  EXPECT_EQ(help.out.find("__complete"), std::string::npos);
  auto typo = request({"__complet"});
  EXPECT_EQ(typo.status, 1);
  EXPECT_EQ(typo.err, "Error: unknown command \"__complet\" for \"tool\"\n"
                      "Run 'tool --help' for usage.\n");
}

// For each shell the script must contain its registration line built from the program name "tool",
// call the request command with descriptions (" __complete " with surrounding spaces) and leave no
// @PROG@, @FUNC@ or @REQUEST@ marker unreplaced.
TEST(CompletionCommand, ScriptsNameTheProgramAndRequest) {
  struct Case {
    std::string shell;
    std::string marker;  // how the script registers itself
  };
  const Case cases[] = {
      {"bash", "complete -F __tool_complete tool\n"},
      {"zsh", "#compdef tool\n"},
      {"fish", "complete -c tool -f -a '(__tool_complete)'\n"},
      {"powershell", "Register-ArgumentCompleter -CommandName 'tool' -Native"},
  };
  for (const auto& c : cases) {
    auto withDesc = request({"completion", c.shell});
    EXPECT_EQ(withDesc.status, 0) << c.shell;
    EXPECT_EQ(withDesc.err, "");
    EXPECT_NE(withDesc.out.find(c.marker), std::string::npos) << c.shell;
    EXPECT_NE(withDesc.out.find(" __complete "), std::string::npos) << c.shell;
    EXPECT_EQ(withDesc.out.find("__completeNoDesc"), std::string::npos) << c.shell;
    for (const char* placeholder : {"@PROG@", "@FUNC@", "@REQUEST@"})
      EXPECT_EQ(withDesc.out.find(placeholder), std::string::npos) << c.shell;
    // --no-descriptions switches the script's request to __completeNoDesc.
    auto noDesc = request({"completion", c.shell, "--no-descriptions"});
    EXPECT_EQ(noDesc.status, 0);
    EXPECT_NE(noDesc.out.find(" __completeNoDesc "), std::string::npos) << c.shell;
  }
}

// An extra word after a shell name fails with status 1, prints nothing on output and writes the
// error plus that shell command's usage to the error stream. The completion group run alone prints
// its help page with status 0.
TEST(CompletionCommand, ExtraWordAndHelpPages) {
  auto extra = request({"completion", "bash", "extra"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_EQ(extra.out, "");
  EXPECT_EQ(extra.err,
            "Error: unknown command \"extra\" for \"tool completion bash\"\n"
            "Usage:\n  tool completion bash\n\n"
            "Flags:\n"
            "  -h, --help              help for bash\n"
            "      --no-descriptions   disable completion descriptions\n\n"
            "Global Flags:\n"
            "      --local-path string   Local storage path (default \"/def\")\n\n");

  auto page = request({"completion"});
  EXPECT_EQ(page.status, 0);
  EXPECT_EQ(page.out,
            "Generate the autocompletion script for tool for the specified shell.\n"
            "See each sub-command's help for details on how to use the generated script.\n\n"
            "Usage:\n  tool completion [command]\n\nAvailable Commands:\n"
            "  bash        Generate the autocompletion script for bash\n"
            "  fish        Generate the autocompletion script for fish\n"
            "  powershell  Generate the autocompletion script for powershell\n"
            "  zsh         Generate the autocompletion script for zsh\n\n"
            "Flags:\n  -h, --help   help for completion\n\nGlobal Flags:\n"
            "      --local-path string   Local storage path (default \"/def\")\n\n"
            "Use \"tool completion [command] --help\" for more information about a command.\n");

  // Each shell's --help page must carry loading instructions and name its own invocation, e.g.
  // "tool completion zsh".
  for (std::string shell : {"bash", "zsh", "fish", "powershell"}) {
    auto help = request({"completion", shell, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("To load completions in the current shell session:"),
              std::string::npos)
        << shell;
    EXPECT_NE(help.out.find("tool completion " + shell), std::string::npos) << shell;
  }
}

}  // namespace
}  // namespace korvane::cli
