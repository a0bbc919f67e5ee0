#include "appconfig/validate.h"

#include <gtest/gtest.h>

namespace korvane::appconfig {
namespace {

// Validators and reload commands are real programs of the base system, run without a shell.
TEST(ValidateConfig, Outcomes) {
  const struct {
    std::string validator;
    std::string path;
    std::string error;  // empty: valid
  } cases[] = {
      {"true", "/x", ""},
      {"test -n {CONFIG_FILE}", "/x", ""},
      {"   ", "/x", "empty validator command"},
      {"", "/x", "empty validator command"},
      {"false", "/x", "validator exit 1: "},
      // not installed: -1 and no output, so the text ends in ": "
      {"korvane-no-such-validator {CONFIG_FILE}", "/x", "validator exit -1: "},
      // stdout and stderr gathered together, line ends kept
      {"sh -c echo${IFS}out;echo${IFS}err>&2;exit${IFS}2", "/x", "validator exit 2: out\nerr\n"},
      // the path everywhere it is named, substituted before splitting
      {"test {CONFIG_FILE}{CONFIG_FILE} = /p/p", "/p", ""},
      {"sh -c exit${IFS}$# {CONFIG_FILE}", "/p", ""},
      {"sh -c exit${IFS}$# {CONFIG_FILE}", "/a b", "validator exit 1: "},
      // quotes are ordinary characters: test compares the text "a" with quotes to a
      {"test \"a\" = a", "/x", "validator exit 1: "},
      // ended by a signal: -1, with what it printed
      {"sh -c echo${IFS}bye;kill${IFS}-9${IFS}$$", "/x", "validator exit -1: bye\n"},
  };
  for (const auto& c : cases) {
    const Status st = validateConfig(c.validator, c.path);
    EXPECT_EQ(st ? "" : st.error().message, c.error) << c.validator;
  }
}

TEST(ExecuteReload, Outcomes) {
  const struct {
    std::string command;
    std::string error;
  } cases[] = {
      {"true", ""},
      {"sh -c echo${IFS}noise;echo${IFS}more>&2", ""},  // output discarded
      {"false", "exit status 1"},
      {"sh -c exit${IFS}7", "exit status 7"},
      {"sh -c kill${IFS}-TERM${IFS}$$", "signal: terminated"},
      {"test {CONFIG_FILE} = {CONFIG_FILE}", ""},  // not replaced, passed on as written
      {" \t ", "empty reload command"},
  };
  for (const auto& c : cases) {
    const Status st = executeReload(c.command);
    EXPECT_EQ(st ? "" : st.error().message, c.error) << c.command;
  }
  const Status missing = executeReload("korvane-no-such-reload");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("korvane-no-such-reload"), std::string::npos);
}

}  // namespace
}  // namespace korvane::appconfig
