/*
 * Prints one line per result under a heading, checking disabled, then error, then updated, in that
 * order.
 */
#include "appconfig/report.h"

#include "platform/text.h"

namespace korvane::appconfig {

void PrintSyncResults(std::ostream& out, const std::vector<SyncResult>& results) {
  out << "Sync Results:\n";
  for (const auto& r : results) {
    out << "  " << padRight(r.Name, 20) << ' ';
    // Only an exact match counts as disabled; an error that merely starts with the word prints as
    // a failure.
    if (r.Error && r.Error->message == kDisabledMessage)
      out << "skipped (disabled)\n";
    else if (r.Error)
      out << "\u2717 " << r.Error->message << '\n';
    else if (r.Updated)
      out << "\u2713 updated (" << r.FileCount << " files)\n";
    else
      out << "\u2713 up to date\n";
  }
}

}  // namespace korvane::appconfig
