#include "commands/handlers.h"

namespace korvane {

Status runSync(Context&, const cli::Command&) {
  return fail("the sync command is not built yet");
}

}  // namespace korvane
