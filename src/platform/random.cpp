/*
 * Fills a buffer from getrandom, looping over partial reads and retrying on EINTR; any other
 * failure returns the errno with its text.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace korvane {

Status secureRandom(std::span<std::uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      return fail(std::string("getrandom: ") + std::strerror(err), err);
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace korvane
