#include "commands/handlers.h"

namespace korvane {

Status runAppSync(Context&, const cli::Command&) {
  return fail("the app sync command is not built yet");
}

}  // namespace korvane
