#include "commands/handlers.h"

namespace korvane {

Status runUUID(Context&, const cli::Command&) {
  return fail("the uuid command is not built yet");
}

}  // namespace korvane
