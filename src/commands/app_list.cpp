#include "commands/handlers.h"

namespace korvane {

Status runAppList(Context&, const cli::Command&) {
  return fail("the app list command is not built yet");
}

}  // namespace korvane
