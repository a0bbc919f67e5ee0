#include "commands/handlers.h"

namespace korvane {

Status runStatus(Context&, const cli::Command&) {
  return fail("the status command is not built yet");
}

}  // namespace korvane
