/*
 * Formats a time_t as local RFC 3339 text: strftime writes the date and time, then tm_gmtoff
 * becomes "Z" or ±HH:MM.
 */
#include "platform/timefmt.h"

#include <cstdio>
#include <cstdlib>

namespace korvane {

std::string rfc3339(std::time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(buf, n);
  long off = tm.tm_gmtoff;
  if (off == 0) {
    out += 'Z';
  } else {
    char sign = off < 0 ? '-' : '+';
    off = std::labs(off);
    // For example, off -19800 gives sign '-', 19800/3600 = 5 and 1800/60 = 30, so "-05:30".
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
    out += buf;
  }
  return out;
}

std::string rfc3339Now() { return rfc3339(std::time(nullptr)); }

}  // namespace korvane
