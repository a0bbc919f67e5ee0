// korvanectl: settles the start-up values, builds the command tree, runs one command.
#include <iostream>
#include <string>
#include <vector>

#include "commands/handlers.h"
#include "commands/tree.h"
#include "platform/http.h"
#include "settings.h"

int main(int argc, char** argv) {
  // Nothing here reads standard input, and nothing mixes C stdio with the streams.
  std::ios::sync_with_stdio(false);

  korvane::Settings settings = korvane::Settings::fromEnvironment();
  korvane::HttpClient http;
  korvane::Context ctx{settings, std::cout, http};
  auto root = korvane::buildCommandTree(ctx);

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status = root->execute(args, std::cout, std::cerr);
  std::cout.flush();
  std::cerr.flush();
  return status;
}
