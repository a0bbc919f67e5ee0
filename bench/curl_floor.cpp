// The memory floor of the sync's HTTP side: a process that loads libcurl the way korvanectl
// does (dlopen, global init, one easy handle) and makes one GET, discarding the body. Prints
// its peak RSS in KiB; with --maps, then the resident KiB of each mapped file (and of the
// anonymous memory) from /proc/self/smaps, largest first. Built and run by bench/sync.sh.
// --lib loads another build of libcurl (e.g. libcurl-gnutls.so.4) for comparison.
//   curl_floor [--maps] [--lib SONAME] URL
#include <curl/curl.h>
#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

void printMaps() {
  std::ifstream smaps("/proc/self/smaps");
  std::map<std::string, long> rss;
  std::string line, current;
  while (std::getline(smaps, line)) {
    std::istringstream in(line);
    std::string first;
    in >> first;
    if (first == "Rss:") {
      long kib = 0;
      in >> kib;
      rss[current] += kib;
    } else if (first.find('-') != std::string::npos && first.find(':') == std::string::npos) {
      std::string perms, offset, dev, inode, path;  // a mapping's header line
      in >> perms >> offset >> dev >> inode;
      std::getline(in >> std::ws, path);
      current = path.empty() ? "[anonymous]" : path;
    }
  }
  std::vector<std::pair<long, std::string>> sorted;
  for (const auto& [path, kib] : rss) sorted.emplace_back(kib, path);
  std::sort(sorted.rbegin(), sorted.rend());
  for (const auto& [kib, path] : sorted) std::printf("%8ld %s\n", kib, path.c_str());
}
}  // namespace

int main(int argc, char** argv) {
  bool maps = false;
  const char* soname = "libcurl.so.4";
  const char* url = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--maps") maps = true;
    else if (arg == "--lib" && i + 1 < argc) soname = argv[++i];
    else if (url == nullptr && arg[0] != '-') url = argv[i];
    else url = nullptr, i = argc;
  }
  if (url == nullptr) {
    std::fprintf(stderr, "usage: curl_floor [--maps] [--lib SONAME] URL\n");
    return 2;
  }
  void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "curl_floor: %s\n", dlerror());
    return 1;
  }
  auto init = reinterpret_cast<decltype(&curl_global_init)>(dlsym(lib, "curl_global_init"));
  auto easyInit = reinterpret_cast<decltype(&curl_easy_init)>(dlsym(lib, "curl_easy_init"));
  auto setopt = reinterpret_cast<decltype(&curl_easy_setopt)>(dlsym(lib, "curl_easy_setopt"));
  auto perform = reinterpret_cast<decltype(&curl_easy_perform)>(dlsym(lib, "curl_easy_perform"));
  init(CURL_GLOBAL_DEFAULT);
  CURL* h = easyInit();
  setopt(h, CURLOPT_URL, url);
  setopt(h, CURLOPT_WRITEFUNCTION, &discard);
  setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  if (CURLcode rc = perform(h); rc != CURLE_OK) {
    std::fprintf(stderr, "curl_floor: request failed (%d)\n", static_cast<int>(rc));
    return 1;
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%ld\n", ru.ru_maxrss);
  if (maps) printMaps();
  return 0;
}
