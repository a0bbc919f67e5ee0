#include "commands/handlers.h"

namespace korvane {

Status runVerify(Context&, const cli::Command&) {
  return fail("the verify command is not built yet");
}

}  // namespace korvane
