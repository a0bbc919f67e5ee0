// A fake Gitea server: the two content endpoints of its REST API that the program reads,
// served from an in-memory tree or from a folder on disk.
//
//   GET /api/v1/repos/{owner}/{repo}/raw/{path}       the file's bytes as stored
//   GET /api/v1/repos/{owner}/{repo}/contents/{path}  a JSON array of entries for a folder,
//                                                     one JSON object for a file or link
//
// Entries carry name, path, sha, last_commit_sha, type ("file", "dir", "symlink",
// "submodule"), size, encoding, content, target, url, html_url, git_url, download_url,
// submodule_git_url and _links, as Gitea writes them. A missing path (or a wrong owner/repo)
// answers 404 with a JSON body {"errors":[],"message":...,"url":...}; a request without
// "Authorization: token <token>" for an accepted token answers 401 with a JSON body.
//
//   FakeGitea gitea;                                   // starts at once, plain HTTP
//   gitea.tree().addFile("devices/d1/config.yaml", "apps: []\n");
//   ... run the program with gitea.url(), gitea.token() ...
//   gitea.server().requests()                          // what it was asked
//
// Paths are matched after httplib's percent-decoding; ".." components never match anything,
// and a folder tree never follows a symbolic link (a link is served as a "symlink" entry,
// its raw body being the link's target text, as Gitea does).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/fake_server.h"

namespace korvane::test {

struct TreeNode {
  std::string name;     // last component ("" for the root)
  std::string path;     // from the repository root, no leading "/"
  std::string type;     // "file", "dir", "symlink", "submodule"
  std::string content;  // bytes of a file; target of a symlink
};

// What the fake serves. `path` is relative to the repository root, cleaned ("" = root).
class RepoTree {
 public:
  virtual ~RepoTree() = default;
  virtual std::optional<TreeNode> stat(const std::string& path) const = 0;
  // Entries of a folder sorted by name; empty when `path` is no folder.
  virtual std::vector<TreeNode> list(const std::string& path) const = 0;
};

// A thread-safe in-memory tree; folders on the way to a file exist implicitly.
class MemoryTree : public RepoTree {
 public:
  void addFile(const std::string& path, std::string content);
  void addDir(const std::string& path);
  void addSymlink(const std::string& path, std::string target);
  void addSubmodule(const std::string& path);
  // Removes the entry and everything below it.
  void remove(const std::string& path);

  std::optional<TreeNode> stat(const std::string& path) const override;
  std::vector<TreeNode> list(const std::string& path) const override;

 private:
  void add(const std::string& path, std::string type, std::string content);
  mutable std::mutex mu_;
  std::map<std::string, TreeNode> nodes_;  // every explicit or implied entry except the root
};

// A folder on disk, read at each request. Symbolic links are reported, never followed.
class FolderTree : public RepoTree {
 public:
  explicit FolderTree(std::string root) : root_(std::move(root)) {}
  std::optional<TreeNode> stat(const std::string& path) const override;
  std::vector<TreeNode> list(const std::string& path) const override;
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

class FakeGitea {
 public:
  struct Options {
    std::string owner = "korvane";
    std::string repo = "devices";
    std::string token = "test-token";  // the one token accepted unless setTokenCheck is used
    FakeServer::Scheme scheme = FakeServer::Scheme::Http;
  };

  // Own server, started at once, serving an in-memory tree.
  FakeGitea() : FakeGitea(Options{}) {}
  explicit FakeGitea(Options options);
  // Mounts the routes on `server` (not yet started; the caller starts it). Serves `tree`.
  FakeGitea(FakeServer& server, Options options, std::shared_ptr<RepoTree> tree);

  // The in-memory tree (set up by the first constructor). Aborts when serving something else.
  MemoryTree& tree();
  // Serves a folder from now on instead.
  void serveFolder(const std::string& dir);
  void setTree(std::shared_ptr<RepoTree> tree);
  // Replaces the token comparison (the argument is what follows "token ").
  void setTokenCheck(std::function<bool(const std::string&)> check);

  FakeServer& server() { return *server_; }
  std::string url() const { return server_->url(); }
  const std::string& owner() const { return options_.owner; }
  const std::string& repo() const { return options_.repo; }
  const std::string& token() const { return options_.token; }

  // Request paths as the program builds them: "/api/v1/repos/{owner}/{repo}/raw/" + path.
  std::string rawPath(const std::string& repoPath) const;
  std::string contentsPath(const std::string& repoPath) const;

 private:
  void mount();
  void serve(const httplib::Request& req, httplib::Response& res, bool raw);
  std::shared_ptr<RepoTree> currentTree() const;

  Options options_;
  std::unique_ptr<FakeServer> ownServer_;
  FakeServer* server_;
  mutable std::mutex mu_;
  std::shared_ptr<RepoTree> tree_;
  std::shared_ptr<MemoryTree> memory_;
  std::function<bool(const std::string&)> tokenCheck_;
};

}  // namespace korvane::test
