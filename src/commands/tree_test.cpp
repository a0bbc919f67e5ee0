/*
 * Runs the real command tree built by buildCommandTree against argument lists and compares exit
 * status, standard output and standard error text exactly. Each run goes through a Tree fixture
 * whose exec builds a new tree over the fixture's Context, so one run's settings and handler
 * output can be inspected on their own. Help pages must come out the same however they are asked
 * for. Flag errors must print "Error: ", the message and the selected command's usage to the error
 * stream with status 1. --local-path must reach settings wherever it appears among the words.
 */
#include "commands/tree.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korvane {
namespace {

// The outcome of one execution, with the two streams kept apart so a test can check that help goes
// to out and errors go to err.
struct Run {
  int status;
  std::string out, err;
};

// The real command tree for a user whose home folder is /home/pi. Only help pages and errors
// that stop before any handler are exercised here.
struct Tree {
  Settings settings;
  HttpClient http;
  std::ostringstream handlerOut;
  // Declared after settings, http and handlerOut because members are constructed in declaration
  // order; moving ctx above them would hand it members not yet constructed.
  Context ctx{settings, handlerOut, http};

  Tree() {
    settings.homeDir = "/home/pi";
    settings.defaultLocalPath = "/home/pi/.korvane";
    // A marker that no real path equals, so the local-path test can tell that the tree wrote the
    // field; afterwards it must hold the default or the given value, never "unset".
    settings.localPath = "unset";
  }

  // A new tree per call means no flag state from an earlier call carries over; settings and
  // handlerOut do persist on the same Tree, so comparisons below use separate Tree objects.
  Run exec(std::vector<std::string> args) {
    auto root = buildCommandTree(ctx);
    std::ostringstream o, e;
    int rc = root->execute(args, o, e);
    return {rc, o.str(), e.str()};
  }
};

// Only the opening lines of the root usage, compared as a prefix of the error text.
const char* kRootUsageHead =
    "Usage:\n"
    "  korvanectl [command]\n"
    "\n"
    "Available Commands:\n"
    "  app         Manage application configurations\n";

// The whole app page; the quoted default is the fixture's defaultLocalPath, so changing the
// fixture's home changes this text.
const char* kAppHelp =
    "Manage application configurations\n"
    "\n"
    "Usage:\n"
    "  korvanectl app [command]\n"
    "\n"
    "Available Commands:\n"
    "  list        List registered applications\n"
    "  sync        Sync app configurations\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for app\n"
    "\n"
    "Global Flags:\n"
    "      --local-path string   Local storage path (default \"/home/pi/.korvane\")\n"
    "\n"
    "Use \"korvanectl app [command] --help\" for more information about a command.\n";

TEST(CommandTree, HelpPages) {
  // The root and onboard pages are checked byte for byte against the built binary
  // (tests/e2e/cli_test.cpp); here every way of asking gives the same page.
  const std::vector<std::vector<std::string>> same[] = {
      {{"onboard", "--help"}, {"onboard", "-h"}, {"help", "onboard"},
       {"onboard", "-e", "a@b", "--help", "extra"}, {"--local-path", "/q", "onboard", "-h"}},
      {{}, {"help"}, {"--help"}, {"-h"}, {"--local-path=/q"}},
      {{"app"}, {"app", "bogus"}, {"help", "app"}, {"app", "--help"}},
  };
  // The first list of each group is the reference page; every other list must give the same page
  // with status 0, an empty error stream and no handler output. For example, "onboard -e a@b
  // --help extra" shows that --help wins over a flag value and an extra word, and "app bogus"
  // shows that an unknown word under app still prints app's page with status 0.
  for (const auto& group : same) {
    Tree ref;
    auto want = ref.exec(group[0]);
    EXPECT_EQ(want.status, 0);
    EXPECT_NE(want.out.find("Usage:\n"), std::string::npos);
    for (const auto& args : group) {
      Tree t;
      auto r = t.exec(args);
      // An empty argument list has no first word to label the failure with.
      std::string label = args.empty() ? "(none)" : args[0];
      EXPECT_EQ(r.status, 0) << label;
      EXPECT_EQ(r.out, want.out) << label;
      EXPECT_EQ(r.err, "") << label;
      EXPECT_EQ(t.handlerOut.str(), "") << label;
    }
  }

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"app"}, kAppHelp},
      {{"app", "sync", "--help"},
       "Sync app configurations\n\nUsage:\n  korvanectl app sync [app-name] [flags]\n\nFlags:\n"
       "      --all       Sync all apps\n"
       "      --dry-run   Show what would be synced\n"
       "  -f, --force     Force sync\n"
       "  -h, --help      help for sync\n\nGlobal Flags:\n"
       "      --local-path string   Local storage path (default \"/home/pi/.korvane\")\n"},
      {{"help", "verify"},
       "Verify device credentials with the server\n\nUsage:\n  korvanectl verify [flags]\n\n"
       "Flags:\n  -h, --help   help for verify\n\nGlobal Flags:\n"
       "      --local-path string   Local storage path (default \"/home/pi/.korvane\")\n"},
  };
  // Full pages checked byte for byte; "help verify" must equal what "verify --help" would print,
  // description included.
  for (const auto& c : cases) {
    Tree t;
    auto r = t.exec(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
}

TEST(CommandTree, FlagErrorsShowTheSelectedCommandsUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
    std::string usageHead;  // the usage text's first lines
  };
  const std::string status = "Usage:\n  korvanectl status [flags]\n\nFlags:\n";
  const std::string onboard = "Usage:\n  korvanectl onboard [flags]\n\nFlags:\n";
  const std::string appList = "Usage:\n  korvanectl app list [flags]\n\nFlags:\n";
  // Shorthand clusters are read letter by letter: in "-jx" the letter j is accepted and x is
  // reported together with the whole cluster; in "-fd" the letter d needs a value but ends the
  // cluster with no word after it. Errors inside a subcommand show that subcommand's usage, not
  // the root's.
  const Case cases[] = {
      {{"status", "--bogus"}, "unknown flag: --bogus", status},
      {{"status", "-x"}, "unknown shorthand flag: 'x' in -x", status},
      {{"status", "-jx"}, "unknown shorthand flag: 'x' in -jx", status},
      {{"onboard", "--email"}, "flag needs an argument: --email", onboard},
      {{"onboard", "-e"}, "flag needs an argument: 'e' in -e", onboard},
      {{"onboard", "-fd"}, "flag needs an argument: 'd' in -fd", onboard},
      {{"status", "--json=maybe"},
       "invalid argument \"maybe\" for \"-j, --json\" flag: parsing \"maybe\": invalid syntax",
       status},
      {{"onboard", "--dry-run=yes"},
       "invalid argument \"yes\" for \"--dry-run\" flag: parsing \"yes\": invalid syntax",
       onboard},
      {{"status", "---json"}, "bad flag syntax: ---json", status},
      {{"status", "--=json"}, "bad flag syntax: --=json", status},
      {{"app", "list", "--local-path"}, "flag needs an argument: --local-path", appList},
      {{"--version"}, "unknown flag: --version", kRootUsageHead},
      {{"completion", "bash", "extra"}, "unknown command \"extra\" for \"korvanectl completion bash\"",
       "Usage:\n  korvanectl completion bash\n\nFlags:\n"},
  };
  // Every error goes to err only, with status 1, starting with the message line followed directly
  // by the usage head.
  for (const auto& c : cases) {
    Tree t;
    auto r = t.exec(c.args);
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_EQ(r.out, "") << c.text;
    const std::string head = "Error: " + c.text + "\n" + c.usageHead;
    EXPECT_EQ(r.err.substr(0, head.size()), head) << c.text;
    // the usage text ends with its line break, then one empty line
    EXPECT_TRUE(r.err.ends_with("\n\n")) << c.text;
  }
  // The whole text once, for the root: its help page without the description.
  Tree t;
  // The root error equals the error line plus the root help from "Usage:" onward, plus one more
  // line break.
  auto r = t.exec({"--version"});
  auto help = t.exec({});
  EXPECT_EQ(r.err, "Error: unknown flag: --version\n" + help.out.substr(help.out.find("Usage:")) +
                       "\n");
}

TEST(CommandTree, UnknownCommandsAndHelpTopics) {
  Tree t;
  auto bogus = t.exec({"bogus"});
  EXPECT_EQ(bogus.status, 1);
  EXPECT_EQ(bogus.out, "");
  // An unknown command prints no usage, only the hint to run --help.
  EXPECT_EQ(bogus.err,
            "Error: unknown command \"bogus\" for \"korvanectl\"\n"
            "Run 'korvanectl --help' for usage.\n");

  // A near miss adds a suggestion block between the error line and the hint.
  auto typo = t.exec({"stauts"});
  EXPECT_EQ(typo.status, 1);
  EXPECT_EQ(typo.err,
            "Error: unknown command \"stauts\" for \"korvanectl\"\n\nDid you mean this?\n"
            "\tstatus\n\nRun 'korvanectl --help' for usage.\n");

  // Several suggestions are listed one per line, each after a tab, in the order sync, then status.
  auto several = t.exec({"s"});
  EXPECT_EQ(several.err,
            "Error: unknown command \"s\" for \"korvanectl\"\n\nDid you mean this?\n"
            "\tsync\n\tstatus\n\nRun 'korvanectl --help' for usage.\n");

  // An unknown help topic is not an error: status 0, but the text goes to err.
  auto topic = t.exec({"help", "bogus"});
  EXPECT_EQ(topic.status, 0);
  EXPECT_EQ(topic.out, "");
  // The first thirty characters are the topic line plus the "U" of "Usage", so the usage must
  // follow the topic line directly.
  EXPECT_EQ(topic.err.substr(0, 30), "Unknown help topic [`bogus`]\nU");
  EXPECT_NE(topic.err.find("Available Commands:\n  app "), std::string::npos);
  EXPECT_TRUE(topic.err.ends_with("for more information about a command.\n"));
}

TEST(CommandTree, LocalPathIsBoundBeforeOrAfterCommandWords) {
  struct Case {
    std::vector<std::string> args;
    std::string localPath;
  };
  const Case cases[] = {
      {{"onboard", "--help"}, "/home/pi/.korvane"},
      {{"--local-path", "/x", "onboard", "--help"}, "/x"},
      {{"onboard", "--local-path", "/y", "--help"}, "/y"},
      {{"app", "sync", "--local-path=", "--help"}, ""},
  };
  for (const auto& c : cases) {
    Tree t;
    auto r = t.exec(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(t.settings.localPath, c.localPath);
  }
}

}  // namespace
}  // namespace korvane
