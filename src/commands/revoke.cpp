#include "commands/handlers.h"

namespace korvane {

Status runRevoke(Context&, const cli::Command&) {
  return fail("the revoke command is not built yet");
}

}  // namespace korvane
