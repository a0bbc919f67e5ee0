// The built korvanectl's command shell: help pages, errors, exit statuses and streams, and the
// start-up values visible in the --local-path default.
#include <gtest/gtest.h>

#include "testing/run_binary.h"

namespace korvane {
namespace {

using testing::runKorvanectl;

// Shared by the help page and the unknown-flag error. Its --local-path default assumes
// HOME=/home/pi, which is why every test that uses it passes that HOME.
const std::string kRootUsage =
    "Usage:\n"
    "  korvanectl [command]\n"
    "\n"
    "Available Commands:\n"
    "  app         Manage application configurations\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  help        Help about any command\n"
    "  onboard     Onboard a new device to the system\n"
    "  revoke      Revoke device credentials and remove local data\n"
    "  status      Show device onboarding and sync status\n"
    "  sync        Sync device configuration and skills from Gitea\n"
    "  uuid        Generate or display device UUID\n"
    "  verify      Verify device credentials with the server\n"
    "\n"
    "Flags:\n"
    "  -h, --help                help for korvanectl\n"
    "      --local-path string   Local storage path (default \"/home/pi/.korvane\")\n"
    "\n"
    "Use \"korvanectl [command] --help\" for more information about a command.\n";

TEST(Cli, RootHelp) {
  // No arguments, `help` and `--help` all print the same page on stdout with exit status 0.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"help"}, {"--help"}}) {
    auto r = runKorvanectl(args, {{"HOME", "/home/pi"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "korvanectl is a command-line tool for IoT device onboarding and configuration "
              "synchronization from Gitea.\n\n" + kRootUsage);
  }
}

TEST(Cli, OnboardHelp) {
  auto r = runKorvanectl({"onboard", "--help"}, {{"HOME", "/home/pi"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Onboard a new device to the system\n"
            "\n"
            "Usage:\n"
            "  korvanectl onboard [flags]\n"
            "\n"
            "Flags:\n"
            "  -a, --api-url string     Onboard API URL\n"
            "  -d, --device-id string   Custom device ID\n"
            "      --dry-run            Show what would be done\n"
            "  -e, --email string       Email address\n"
            "  -f, --force              Force re-onboarding\n"
            "  -g, --gitea-url string   Gitea server URL\n"
            "  -h, --help               help for onboard\n"
            "  -p, --phone string       Phone number\n"
            "  -u, --user-id string     User identifier\n"
            "\n"
            "Global Flags:\n"
            "      --local-path string   Local storage path (default \"/home/pi/.korvane\")\n");
}

TEST(Cli, ErrorsGoToStderrWithStatusOne) {
  auto bogus = runKorvanectl({"bogus"}, {{"HOME", "/home/pi"}});
  EXPECT_EQ(bogus.status, 1);
  EXPECT_EQ(bogus.out, "");
  EXPECT_EQ(bogus.err,
            "Error: unknown command \"bogus\" for \"korvanectl\"\n"
            "Run 'korvanectl --help' for usage.\n");

  // A near miss of a real command adds a "Did you mean this?" block between the error and the
  // usage hint.
  auto typo = runKorvanectl({"stauts"}, {{"HOME", "/home/pi"}});
  EXPECT_EQ(typo.status, 1);
  EXPECT_EQ(typo.err,
            "Error: unknown command \"stauts\" for \"korvanectl\"\n\nDid you mean this?\n"
            "\tstatus\n\nRun 'korvanectl --help' for usage.\n");

  auto version = runKorvanectl({"--version"}, {{"HOME", "/home/pi"}});
  EXPECT_EQ(version.status, 1);
  EXPECT_EQ(version.out, "");
  // An unknown flag prints the full root usage on stderr after the error, followed by one extra
  // blank line.
  EXPECT_EQ(version.err, "Error: unknown flag: --version\n" + kRootUsage + "\n");

  auto topic = runKorvanectl({"help", "bogus"}, {{"HOME", "/home/pi"}});
  // An unknown help topic still exits 0 but writes to stderr; only the start of that text is
  // checked.
  EXPECT_EQ(topic.status, 0);
  EXPECT_EQ(topic.out, "");
  EXPECT_EQ(topic.err.rfind("Unknown help topic [`bogus`]\nUsage:\n", 0), 0u);
}

TEST(Cli, LocalPathDefaultFollowsTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string def;
  };
  // HOME plus "/.korvane" is the default, and a trailing slash on HOME does not double the
  // separator. A missing or empty HOME falls back to /tmp. A non-empty KORVANE_DEVICE_HOME is used
  // exactly as given, keeping `//` and a trailing slash, and an empty one is ignored.
  const Case cases[] = {
      {{{"HOME", "/home/pi"}}, "/home/pi/.korvane"},
      {{{"HOME", "/home/pi/"}}, "/home/pi/.korvane"},
      {{}, "/tmp/.korvane"},
      {{{"HOME", ""}}, "/tmp/.korvane"},
      {{{"HOME", "/home/pi"}, {"KORVANE_DEVICE_HOME", "/data/dev"}}, "/data/dev"},
      {{{"KORVANE_DEVICE_HOME", "/data//dev/"}}, "/data//dev/"},
      {{{"HOME", "/home/pi"}, {"KORVANE_DEVICE_HOME", ""}}, "/home/pi/.korvane"},
  };
  for (const auto& c : cases) {
    // The help for `uuid` ends with the global --local-path line, so ends_with checks exactly the
    // default shown.
    auto r = runKorvanectl({"uuid", "--help"}, c.env);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with("      --local-path string   Local storage path (default \"" +
                                c.def + "\")\n"))
        << c.def << "\n" << r.out;
  }
}

}  // namespace
}  // namespace korvane
