#include "platform/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

struct Case {
  const char* pattern;
  const char* name;
  bool match;
};

TEST(GlobMatch, Table) {
  const Case cases[] = {
      // literals and case
      {"nginx.conf", "nginx.conf", true},
      {"nginx.conf", "Nginx.conf", false},
      {"nginx.conf", "nginx.conf.bak", false},
      {"", "", true},
      {"", "a", false},
      // star
      {"*.bak", "nginx.conf.bak", true},
      {"*.bak", ".bak", true},
      {"*.bak", "nginx.conf", false},
      {"README*", "README.md", true},
      {"README*", "README.d", true},
      {"README*", "readme.md", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"*x", "xxxx", true},
      // question mark: one character, a code point not a byte
      {"?.conf", "a.conf", true},
      {"?.conf", ".conf", false},
      {"?.conf", "ab.conf", false},
      {"?", "\xc3\xa9", true},       // é
      {"??", "\xc3\xa9", false},
      {"?", "\xe2\x9c\x93", true},   // ✓
      // classes
      {"[abc].txt", "b.txt", true},
      {"[abc].txt", "d.txt", false},
      {"[a-z]x", "qx", true},
      {"[a-z]x", "Qx", false},
      {"[^a-z]x", "Qx", true},
      {"[^a-z]x", "qx", false},
      {"[a-cx-z]", "y", true},
      {"[a-cx-z]", "m", false},
      {"[z-a]", "m", false},          // empty range: matches nothing, but not malformed
      {"[\\]]", "]", true},           // escaped ] inside a class
      {"[\\-]", "-", true},
      {"[^]x", "^", false},           // class of nothing after ^: malformed
      {"[!a]", "!", true},            // "!" is an ordinary member
      {"[!a]", "b", false},
      {"[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true},  // range of code points à-ÿ holds é
      // backslash escapes
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"\\?x", "?x", true},
      {"a\\[b", "a[b", true},
      {"\\\\", "\\", true},
      // malformed patterns match nothing, even names that a prefix would match
      {"[", "[", false},
      {"[abc", "a", false},
      {"[]", "]", false},
      {"[]a]", "a", false},
      {"[a-]", "a", false},
      {"[-a]", "-", false},
      {"a\\", "a\\", false},
      {"x[", "y", false},
      // invalid UTF-8 bytes are characters of their own
      {"?", "\xff", true},
      {"\xff", "\xff", true},
      {"\xff", "\xfe", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(globMatch(c.pattern, c.name), c.match)
        << "pattern '" << c.pattern << "' name '" << c.name << "'";
}

}  // namespace
}  // namespace korvane
