/*
 * Mirrors one application's folder of the repository into its local ConfigPath. The top-level
 * function lists the folder, then for each admitted item either recurses through syncDirectory or
 * fetches the file, hashes it and installs it with atomicWriteFile unless the digest matches the
 * stored one. A DirectoryRun carries the state every level shares: the hashes map loaded from the
 * hashes file and the tree of listed names, both later handed to the sweep. Errors before the top
 * listing is parsed end the run with an Error; later per-file failures are logged at the top level
 * and skipped silently below it.
 */
#include "appconfig/directory_app.h"

#include <string>

#include "appconfig/atomic_writer.h"
#include "appconfig/stale_sweep.h"
#include "appconfig/state_store.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/glob.h"
#include "platform/paths.h"

namespace korvane::appconfig {

// True when any pattern matches the bare name (not its path); an empty pattern list excludes
// nothing.
bool shouldExclude(std::string_view name, const std::vector<std::string>& patterns) {
  for (const auto& p : patterns)
    if (globMatch(p, name)) return true;
  return false;
}

namespace {

// One run over one directory app.
struct DirectoryRun {
  const SyncContext& ctx;
  const RepoCoordinates& repo;
  const AppConfig& app;
  std::string source;  // S: the app's folder below the device's configs
  // Relative path to digest, read from the hashes file and updated by install.
  FileHashes hashes;
  ListedTree listed;
  // When set, unchanged() is always false, so every fetched file is written again.
  bool force;

  // For source "nginx" and rel "sites/a.conf" the repository path is "configs/nginx/sites/a.conf";
  // an empty rel names the folder itself.
  std::string remote(std::string_view kind, const std::string& rel) const {
    return repoURL(repo, kind, "configs/" + source + (rel.empty() ? "" : "/" + rel));
  }
  std::string local(const std::string& rel) const { return joinPath(app.ConfigPath, rel); }

  Result<std::string> fetch(const std::string& rel) {
    return makeAuthenticatedRequest(ctx.http, remote("raw", rel), repo.token);
  }
  bool unchanged(const std::string& rel, const std::string& digest) const {
    if (force) return false;
    const auto it = hashes.find(rel);
    return it != hashes.end() && it->second == digest;
  }
  Status install(const std::string& rel, const std::string& content, const std::string& digest,
                 std::string_view mode) {
    if (auto st = atomicWriteFile(local(rel), content, mode); !st) return st;
    // The digest is recorded only after the write succeeds, so a file that failed to install is
    // compared anew next run.
    hashes[rel] = digest;
    return {};
  }
  // Records a listed item for the sweep; false for an item the per-item steps pass over.
  bool admit(const std::string& folder, const GiteaFileItem& item) {
    if (!isSafeComponent(item.Name) || shouldExclude(item.Name, app.Exclude)) return false;
    listed.add(folder, item.Name, item.Type);
    return true;
  }
};

// A listing's text is not needed once it is parsed; a large one would otherwise stay in
// memory for the whole run over its folder (and the folders below it).
void releaseText(std::string& text) { std::string().swap(text); }

// childPath("", "a") is "a"; childPath("a", "b") is "a/b".
std::string childPath(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// A subfolder R: silent; a failed listing leaves it and everything below as it is.
int syncDirectory(DirectoryRun& run, const std::string& rel) {
  auto body = makeAuthenticatedRequest(run.ctx.http, run.remote("contents", rel), run.repo.token);
  if (!body) return 0;
  auto items = parseListing(*body);
  if (!items) return 0;
  releaseText(*body);
  // Marked only after the listing parsed, so a folder whose request or parse failed is never
  // recorded as listed.
  run.listed.markListed(rel);
  (void)makeDirs(run.local(rel), kContentDirMode);

  // Counts files installed here and in every folder below.
  int count = 0;
  for (const auto& item : *items) {
    if (!run.admit(rel, item)) continue;
    const std::string path = childPath(rel, item.Name);
    if (item.Type == "dir") {
      count += syncDirectory(run, path);
    } else if (item.Type == "file") {
      auto content = run.fetch(path);
      if (!content) continue;
      const std::string digest = hashContent(*content);
      if (run.unchanged(path, digest)) continue;
      // Files below the top folder always get the default mode.
      if (run.install(path, *content, digest, "")) ++count;
    }
  }
  return count;
}

}  // namespace

SyncResult syncDirectoryApp(const SyncContext& ctx, const AppConfig& app,
                            const RepoCoordinates& repo, bool force) {
  std::ostream& out = ctx.out;
  SyncResult result;
  result.Name = app.Name;
  out << "  [DEBUG] Directory app '" << app.Name << "': source_path='" << app.SourcePath
      << "', config_path='" << app.ConfigPath << "'\n";

  // Fields in declaration order: an empty SourcePath falls back to the app's name, hashes and
  // listed start empty.
  DirectoryRun run{ctx, repo, app, app.SourcePath.empty() ? app.Name : app.SourcePath, {}, {},
                   force};

  out << "  [DEBUG] Creating local directory: " << app.ConfigPath << '\n';
  if (auto st = makeDirs(app.ConfigPath, kContentDirMode); !st) {
    result.Error = wrap("create dir failed", std::move(st.error()));
    return result;
  }
  const std::string listURL = run.remote("contents", "");
  out << "  [DEBUG] Listing remote directory: " << listURL << '\n';
  auto body = makeAuthenticatedRequest(ctx.http, listURL, repo.token);
  if (!body) {
    out << "  [DEBUG] Failed to list remote directory: " << body.error().message << '\n';
    result.Error = wrap("list failed", std::move(body.error()));
    return result;
  }
  auto items = parseListing(*body);
  if (!items) {
    result.Error = wrap("parse failed", std::move(items.error()));
    return result;
  }
  releaseText(*body);
  out << "  [DEBUG] Found " << items->size() << " items in remote directory '" << run.source
      << "'\n";
  for (const auto& item : *items)
    out << "  [DEBUG]   - " << run.source << '/' << item.Name << " (type=" << item.Type << ")\n";

  // The hashes file lives inside the app's own folder, which the makeDirs above has created.
  const std::string hashesFile = run.local(std::string(kHashesFileName));
  run.hashes = loadFileHashes(hashesFile);
  run.listed.markListed("");
  int count = 0;
  for (const auto& item : *items) {
    // Unsafe names are dropped before admit so they do not get the "excluded" debug line.
    if (!isSafeComponent(item.Name)) continue;
    if (!run.admit("", item)) {
      out << "  [DEBUG]   Skipping excluded file: " << item.Name << '\n';
      continue;
    }
    if (item.Type == "dir") {
      out << "  [DEBUG]   Recursing into subdirectory: " << item.Name << '\n';
      count += syncDirectory(run, item.Name);
    } else if (item.Type == "file") {
      out << "  [DEBUG]   Fetching file: " << item.Name << '\n';
      auto content = run.fetch(item.Name);
      if (!content) {
        out << "  Warning: Failed to fetch " << run.source << '/' << item.Name << ": "
            << content.error().message << '\n';
        continue;
      }
      const std::string digest = hashContent(*content);
      if (run.unchanged(item.Name, digest)) continue;
      const std::string target = run.local(item.Name);
      out << "  [DEBUG]   Writing to: " << target << " (" << content->size() << " bytes)\n";
      // Top-level files take the app's mode, unlike those in subfolders.
      if (auto st = run.install(item.Name, *content, digest, app.Mode); !st) {
        out << "  Warning: Failed to write " << target << ": " << st.error().message << '\n';
        continue;
      }
      ++count;
      out << "  [DEBUG]   Synced " << item.Name << " (total: " << count << ")\n";
    }
  }

  // The sweep runs after every install, from the digests and the names listed this run.
  applySweep(app.ConfigPath, planSweep(run.hashes, run.listed), run.hashes);
  // Rewriting identical bytes would only wear the storage; skip it when nothing changed.
  const std::string encoded = encodeFileHashes(run.hashes);
  // A missing or unreadable file counts as different and is written.
  if (auto current = readFile(hashesFile); !current || *current != encoded)
    (void)saveEncodedFileHashes(hashesFile, encoded);  // a failed save is not reported

  result.Updated = count > 0;
  // Counts tracked files, not files written: with 10 tracked and 1 changed, FileCount is 10 and
  // Updated is true.
  result.FileCount = static_cast<int>(run.hashes.size());
  out << "  [DEBUG] Directory sync complete: updated=" << (result.Updated ? "true" : "false")
      << ", files=" << result.FileCount << '\n';
  return result;
}

}  // namespace korvane::appconfig
