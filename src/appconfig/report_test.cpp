/*
 * Checks the sync report's exact text by rendering hand-built results into a string stream.
 */
#include "appconfig/report.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korvane::appconfig {
namespace {

// A null error leaves Error unset, so the result counts as a success.
SyncResult result(std::string name, bool updated, int count, const char* error = nullptr) {
  SyncResult r;
  r.Name = std::move(name);
  r.Updated = updated;
  r.FileCount = count;
  if (error) r.Error = korvane::Error(error);
  return r;
}

std::string report(const std::vector<SyncResult>& results) {
  std::ostringstream out;
  PrintSyncResults(out, results);
  return out.str();
}

TEST(PrintSyncResults, EmptyListIsTheHeadingAlone) {
  EXPECT_EQ(report({}), "Sync Results:\n");
}

// Names are padded to twenty columns plus a separating space. A name of twenty or more characters
// gets just the space, a multi-byte name is padded by code points, and error text is printed as
// given, embedded newlines included.
TEST(PrintSyncResults, OneLinePerResultInOrder) {
  // The last case shows that an error merely beginning with disabled is reported as a failure, and
  // an error already ending in a newline gets a second one.
  EXPECT_EQ(report({
                result("web", false, 0, "disabled"),
                result("db", false, 0),
                result("media", false, 0, "list failed: request failed with status 404: {}"),
                result("nginx", true, 1),
                result("conf", true, 7),
                result("exactly-twenty-chars", false, 0),
                result("a-name-of-twenty-five-chr", false, 0),
                result("\xc3\xa9t\xc3\xa9", true, 1),  // été: padded by code points
                result("v", false, 0, "validation failed: validator exit 2: bad\nworse\n"),
                result("dis", false, 0, "disabled: really"),
            }),
            "Sync Results:\n"
            "  web                  skipped (disabled)\n"
            "  db                   \u2713 up to date\n"
            "  media                \u2717 list failed: request failed with status 404: {}\n"
            "  nginx                \u2713 updated (1 files)\n"
            "  conf                 \u2713 updated (7 files)\n"
            "  exactly-twenty-chars \u2713 up to date\n"
            "  a-name-of-twenty-five-chr \u2713 up to date\n"
            "  \xc3\xa9t\xc3\xa9                  \u2713 updated (1 files)\n"
            "  v                    \u2717 validation failed: validator exit 2: bad\nworse\n\n"
            "  dis                  \u2717 disabled: really\n");
}

}  // namespace
}  // namespace korvane::appconfig
