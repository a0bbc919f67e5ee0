/*
 * Keeps one process-wide set of secrets under a mutex. findSecret checks them in the set's sorted
 * order, so when several are present it returns the lexicographically first.
 */
#include "testing/secrets.h"

#include <mutex>
#include <set>

namespace korvane::test {

namespace {

std::mutex mu;
std::set<std::string, std::less<>>& secrets() {
  static std::set<std::string, std::less<>> all;
  return all;
}

}  // namespace

void registerSecret(std::string_view secret) {
  if (secret.size() < kMinSecretLength) return;
  std::lock_guard lock(mu);
  secrets().emplace(secret);
}

std::string findSecret(std::string_view text) {
  std::lock_guard lock(mu);
  for (const auto& s : secrets())
    if (text.find(s) != std::string_view::npos) return s;
  return {};
}

}  // namespace korvane::test
