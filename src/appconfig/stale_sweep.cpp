#include "appconfig/stale_sweep.h"

#include <unistd.h>

#include <optional>

#include "platform/paths.h"

namespace korvane::appconfig {
namespace {

// The components of a relative path, or nothing when the key is not one (empty, absolute, or
// with an empty, "." or ".." component).
std::optional<std::vector<std::string_view>> components(std::string_view key) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t slash = key.find('/');
    const std::string_view part = key.substr(0, slash);
    if (!isSafeComponent(part)) return std::nullopt;
    parts.push_back(part);
    if (slash == std::string_view::npos) return parts;
    key.remove_prefix(slash + 1);
  }
}

bool isGone(const std::vector<std::string_view>& parts, const ListedTree& listed) {
  std::string folder;
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto it = listed.folders.find(folder);
    if (it == listed.folders.end()) return false;  // not listed in this run: keep
    const auto entry = it->second.find(std::string(parts[i]));
    if (entry == it->second.end()) return true;
    const bool last = i + 1 == parts.size();
    // The opposite kind means the path no longer names this file; a kind that is neither
    // (a link, a submodule) is left alone, as the top folder's rule does.
    if (entry->second == (last ? "dir" : "file")) return true;
    if (!last && entry->second != "dir") return false;
    if (!folder.empty()) folder += '/';
    folder += parts[i];
  }
  return false;
}

}  // namespace

SweepPlan planSweep(const FileHashes& hashes, const ListedTree& listed) {
  SweepPlan plan;
  for (const auto& [key, digest] : hashes) {
    const auto parts = components(key);
    if (!parts) {
      plan.drop.push_back(key);
    } else if (!key.ends_with(kHashesFileName) && isGone(*parts, listed)) {
      plan.remove.push_back(key);
    }
  }
  return plan;
}

void applySweep(const std::string& configPath, const SweepPlan& plan, FileHashes& hashes) {
  for (const auto& key : plan.remove) {
    // unlink, never a recursive removal: a folder in the file's place is not ours to delete.
    (void)::unlink(joinPath(configPath, key).c_str());
    hashes.erase(key);
  }
  for (const auto& key : plan.drop) hashes.erase(key);
}

}  // namespace korvane::appconfig
