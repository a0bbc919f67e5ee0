// What every app sync routine works with besides the app itself: the process's HTTP client,
// the start-up values (the home folder locates app-states.json) and the output stream.
#pragma once

#include <ostream>

#include "platform/http.h"
#include "settings.h"

namespace korvane::appconfig {

struct SyncContext {
  HttpClient& http;
  const Settings& settings;
  std::ostream& out;
};

}  // namespace korvane::appconfig
