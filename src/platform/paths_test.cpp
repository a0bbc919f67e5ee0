/*
 * Table tests for cleanPath, joinPath and dirName, plus rejected and accepted names for
 * isSafeComponent.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(Paths, CleanAndJoin) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", "."},         {"/", "/"},           {"a//b/", "a/b"},  {"./a/./b", "a/b"},
      {"a/../b", "b"},   {"/../a", "/a"},      {"../a", "../a"},  {"a/..", "."},
      {"/home/pi/", "/home/pi"}, {"a/b/../../..", ".."},
  };
  // Streaming c.in names the failing input.
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;

  // The doubled slash from joining "/home/pi/" is removed by the cleaning step.
  EXPECT_EQ(joinPath("/home/pi/", ".korvane"), "/home/pi/.korvane");
  EXPECT_EQ(joinPath("", "device.json"), "device.json");
  EXPECT_EQ(joinPath("", ".korvane"), ".korvane");
  EXPECT_EQ(joinPath("", ""), "");
  // The empty part is skipped, and ".." removes "app".
  EXPECT_EQ(joinPath({"/data", "", "app", "../x.yaml"}), "/data/x.yaml");
  EXPECT_EQ(dirName("/a/b/c.txt"), "/a/b");
  EXPECT_EQ(dirName("c.txt"), ".");
  EXPECT_EQ(dirName("/c.txt"), "/");
}

TEST(Paths, SafeComponent) {
  // The explicit length keeps the embedded NUL, where a plain literal would end.
  const std::string_view bad_names[] = {"", ".", "..", "a/b", "/", std::string_view("a\0b", 3)};
  for (std::string_view bad : bad_names)
    EXPECT_FALSE(isSafeComponent(bad)) << bad;
  // Names that only start with dots, or hold spaces or punctuation, are allowed.
  for (std::string_view good : {"a", "..a", "a b", ".hidden", "#?%"})
    EXPECT_TRUE(isSafeComponent(good)) << good;
}

}  // namespace
}  // namespace korvane
