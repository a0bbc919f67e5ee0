// Google Benchmark micro-benchmarks of the two functions a sync spends the most of its own
// instructions in: the listing parser and the content digest. Built and run by bench/micro.sh.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <cstdio>
#include <string>

#include "platform/digest.h"
#include "reposync/content_client.h"

namespace {

// A listing of n files shaped like the server's (every member it sends), as bench/gitea_tree.sh
// writes them.
std::string listing(int n) {
  // Loopback base URLs for the API and web members; this file only parses the text built from them
  // and never contacts the address.
  const std::string api = "http://127.0.0.1:40000/api/v1/repos/korvane/devices";
  const std::string web = "http://127.0.0.1:40000/korvane/devices";
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    char name[32];
    // Zero-padded names, e.g. i = 42 gives "f00042.conf", so all 1000 names have the same length.
    std::snprintf(name, sizeof name, "f%05d.conf", i);
    const std::string path = std::string("devices/7f1c2a9e-3b4d-4e5f-8a6b-9c0d1e2f3a4b/configs/bench/") + name;
    char sha[41];
    // 40 hex digits plus the NUL fill the 41 bytes; i = 1 gives 7919 + 17 = 7936 = 0x1f00, i.e. 36
    // zeros then "1f00", and each i gets a different value.
    std::snprintf(sha, sizeof sha, "%040x", i * 7919 + 17);
    // A comma before every element but the first keeps the array valid JSON.
    if (i) out += ',';
    out += R"({"name":")" + std::string(name) + R"(","path":")" + path + R"(","sha":")" + sha +
           R"(","last_commit_sha":")" + sha + R"(","type":"file","size":1024,"encoding":null,)" +
           R"("content":null,"target":null,"url":")" + api + "/contents/" + path + R"(?ref=main",)" +
           R"("html_url":")" + web + "/src/branch/main/" + path + R"(","git_url":")" + api +
           "/git/blobs/" + sha + R"(","download_url":")" + web + "/raw/branch/main/" + path +
           R"(","submodule_git_url":null,"_links":{"self":")" + api + "/contents/" + path +
           R"(?ref=main","git":")" + api + "/git/blobs/" + sha + R"(","html":")" + web +
           "/src/branch/main/" + path + R"("}})";
  }
  return out + "]";
}

void ListingScanner(benchmark::State& state) {
  // The listing is built once, outside the timed loop, so only parsing is measured.
  const std::string text = listing(static_cast<int>(state.range(0)));
  // DoNotOptimize keeps the parsed result alive so the call cannot be optimized away.
  for (auto _ : state) benchmark::DoNotOptimize(korvane::scanListing(text));
  // Reports throughput as listing bytes parsed per second.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(ListingScanner)->Arg(1000);

void ListingDocument(benchmark::State& state) {
  const std::string text = listing(static_cast<int>(state.range(0)));
  // Same input through the document parser, so its time sits next to the scanner's.
  for (auto _ : state) benchmark::DoNotOptimize(korvane::parseListingDocument(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(ListingDocument)->Arg(1000);

void Sha256Own(benchmark::State& state) {
  const std::string data(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(korvane::hashContent(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// 1 KiB and 1 << 20 = 1 MiB inputs.
BENCHMARK(Sha256Own)->Arg(1024)->Arg(1 << 20);

// OpenSSL's SHA-256 over the same sizes, as the baseline for hashContent.
void Sha256OpenSSL(benchmark::State& state) {
  const std::string data(static_cast<size_t>(state.range(0)), 'x');
  unsigned char md[SHA256_DIGEST_LENGTH];
  for (auto _ : state) {
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
    benchmark::DoNotOptimize(md);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Sha256OpenSSL)->Arg(1024)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
