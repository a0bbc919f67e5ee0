// korvane-devserver: a local stand-in for the registration API and the Gitea server, for the
// demo and for trying korvanectl by hand. One server answers both:
//
//   POST   /api/v1/devices/onboard       issues a random token; gitea_url is this server
//   GET    /api/v1/devices/{id}/verify   checks the token
//   DELETE /api/v1/devices/{id}          checks the token, forgets the device
//   GET    /api/v1/repos/{owner}/{name}/raw/...       files of the --repo folder
//   GET    /api/v1/repos/{owner}/{name}/contents/...  folder listings of it
//
// Content requests need "Authorization: token <t>" with a token this server issued. The
// folder is read at each request, so edits show at the next sync. A device whose folder
// devices/<id> does not exist is served devices/<fallback> (default "example") instead, so
// any freshly onboarded device has something to sync.
//
// The first line on standard output is the base URL (scripts read it); request lines go to
// standard error. Runs until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "testing/fake_gitea.h"
#include "testing/fake_registration.h"
#include "testing/tls.h"

namespace {

using namespace korvane::test;

constexpr const char* kUsage =
    "Usage: korvane-devserver --repo DIR [options]\n"
    "\n"
    "Serves the registration API and DIR as the device repository (DIR/devices/<id>/...).\n"
    "\n"
    "Options:\n"
    "  --repo DIR          the repository folder (required)\n"
    "  --listen HOST:PORT  address to listen on (default 127.0.0.1:0, port 0 = any free port)\n"
    "  --owner NAME        repository owner in answers and URLs (default korvane)\n"
    "  --name NAME         repository name (default devices)\n"
    "  --fallback ID       device folder served for devices without their own (default example)\n"
    "  --https CA_FILE     serve HTTPS with a throw-away certificate; its CA is written to\n"
    "                      CA_FILE (give it to korvanectl as SSL_CERT_FILE)\n"
    "  -h, --help          show this help\n";

// devices/<id>/... of a device without its own folder is read from devices/<fallback>/...
class FallbackTree : public RepoTree {
 public:
  FallbackTree(std::string root, std::string fallback)
      : base_(std::move(root)), fallback_(std::move(fallback)) {}

  std::optional<TreeNode> stat(const std::string& path) const override {
    auto node = base_.stat(map(path));
    if (node) rename(*node, path);
    return node;
  }

  std::vector<TreeNode> list(const std::string& path) const override {
    auto nodes = base_.list(map(path));
    for (auto& n : nodes) rename(n, path + "/" + n.name);
    return nodes;
  }

 private:
  // The folder actually read for `path`.
  std::string map(const std::string& path) const {
    if (!path.starts_with("devices/")) return path;
    size_t end = path.find('/', 8);
    std::string id = path.substr(8, end == std::string::npos ? std::string::npos : end - 8);
    if (id.empty() || base_.stat("devices/" + id)) return path;
    return "devices/" + fallback_ + (end == std::string::npos ? "" : path.substr(end));
  }
  // Entries keep the path that was asked for.
  static void rename(TreeNode& node, const std::string& path) { node.path = path; }

  FolderTree base_;
  std::string fallback_;
};

struct Args {
  std::string repo;
  std::string host = "127.0.0.1";
  int port = 0;
  std::string owner = "korvane";
  std::string name = "devices";
  std::string fallback = "example";
  std::string caFile;
};

[[noreturn]] void usageError(const std::string& message) {
  std::cerr << "korvane-devserver: " << message << "\n\n" << kUsage;
  std::exit(2);
}

Args parseArgs(int argc, char** argv) {
  Args a;
  std::vector<std::string> words(argv + 1, argv + argc);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "-h" || w == "--help") {
      std::cout << kUsage;
      std::exit(0);
    }
    auto value = [&]() -> std::string {
      if (i + 1 >= words.size()) usageError(w + " needs a value");
      return words[++i];
    };
    if (w == "--repo") a.repo = value();
    else if (w == "--owner") a.owner = value();
    else if (w == "--name") a.name = value();
    else if (w == "--fallback") a.fallback = value();
    else if (w == "--https") a.caFile = value();
    else if (w == "--listen") {
      std::string listen = value();
      size_t colon = listen.rfind(':');
      if (colon == std::string::npos) usageError("--listen wants HOST:PORT");
      a.host = listen.substr(0, colon);
      try {
        size_t used = 0;
        a.port = std::stoi(listen.substr(colon + 1), &used);
        if (used != listen.size() - colon - 1 || a.port < 0 || a.port > 65535) throw 0;
      } catch (...) {
        usageError("bad port in --listen " + listen);
      }
    } else {
      usageError("unknown argument " + w);
    }
  }
  if (a.repo.empty()) usageError("--repo is required");
  struct stat st;
  if (::stat(a.repo.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    usageError("--repo " + a.repo + " is not a folder");
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  Args args = parseArgs(argc, argv);

  // Signals are taken by sigwait below, not by whichever server thread they hit.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto scheme = FakeServer::Scheme::Http;
  if (!args.caFile.empty()) {
    scheme = FakeServer::Scheme::Https;
    std::ofstream ca(args.caFile, std::ios::trunc);
    ca << testTls().caCertPem;
    if (!ca.flush()) {
      std::cerr << "korvane-devserver: cannot write " << args.caFile << "\n";
      return 1;
    }
  }

  FakeServer server(scheme);
  FakeRegistration registration(server, {.giteaURL = "", .owner = args.owner, .repo = args.name, .token = "", .scheme = scheme});
  FakeGitea gitea(server, {.owner = args.owner, .repo = args.name, .token = "", .scheme = scheme},
                  std::make_shared<FallbackTree>(args.repo, args.fallback));
  gitea.setTokenCheck([&registration](const std::string& token) {
    return registration.acceptsToken(token);
  });
  server.setObserver([](const RecordedRequest& req) {
    std::cerr << req.method << " " << req.target << "\n";
  });
  server.start(args.port, args.host);

  std::cout << server.url() << std::endl;
  std::cerr << "korvane-devserver: serving " << args.repo << " as " << args.owner << "/"
            << args.name << " at " << server.url() << " (Ctrl-C stops)\n";

  int sig = 0;
  sigwait(&stopSignals, &sig);
  server.stop();
  return 0;
}
