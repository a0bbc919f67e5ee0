#include "commands/handlers.h"

namespace korvane {

Status runOnboard(Context&, const cli::Command&) {
  return fail("the onboard command is not built yet");
}

}  // namespace korvane
