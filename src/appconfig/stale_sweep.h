// Which tracked files of a directory app the repository no longer holds. A pure decision over
// the hashes map and what this run's listings showed, and its application to the local folder.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "appconfig/state_store.h"

namespace korvane::appconfig {

// The per-folder hashes file, directly inside a directory app's config_path.
inline constexpr std::string_view kHashesFileName = ".korvane-hashes.json";

// The folders of one directory app that were listed successfully in this run (relative path
// from the app's top folder, "" for the top folder itself), each with the names it listed that
// are safe path components and were not excluded, and their listing type ("file", "dir", ...).
struct ListedTree {
  std::map<std::string, std::map<std::string, std::string>> folders;

  void markListed(const std::string& folder) { folders[folder]; }
  void add(const std::string& folder, const std::string& name, const std::string& type) {
    folders[folder][name] = type;
  }
};

struct SweepPlan {
  std::vector<std::string> remove;  // tracked files gone from the repository: file and entry go
  std::vector<std::string> drop;    // keys that are no usable relative path: entry goes only
};

// A key is removed when, walking its path from the top folder down, a folder on the way was
// listed and did not list the next component as the kind the key needs there (a folder for
// every component but the last, a file for the last). It is kept when a folder on the way was
// not listed in this run, and when the whole path was listed. Keys naming a hashes file are
// always kept.
SweepPlan planSweep(const FileHashes& hashes, const ListedTree& listed);

// Deletes the files of plan.remove below configPath (a missing file is no error, and nothing
// else is ever deleted) and takes both lists' keys out of the map.
void applySweep(const std::string& configPath, const SweepPlan& plan, FileHashes& hashes);

}  // namespace korvane::appconfig
