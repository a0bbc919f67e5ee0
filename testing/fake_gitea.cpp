/*
 * Serves repository content over HTTP in the form the Gitea API uses, from an in-memory map or a
 * folder on disk behind the RepoTree interface. FakeGitea registers two routes on a FakeServer.
 * Each request is authenticated, its owner and repository checked, its path cleaned, and then the
 * current tree is asked for the node. Raw requests answer the stored bytes, and contents requests
 * build JSON entries with stable ids and links. The tree pointer and token check are shared with
 * request threads under one mutex, so tests may swap them while serving.
 */
#include "testing/fake_gitea.h"
#include "testing/secrets.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace korvane::test {

namespace {

using OJson = nlohmann::ordered_json;

// "a//b/./c/" -> "a/b/c"; nullopt when a ".." component is present.
std::optional<std::string> cleanRepoPath(const std::string& path) {
  std::string out;
  size_t i = 0;
  // The loop also runs once past the last slash, so a trailing slash adds only an empty part,
  // which is skipped. For example, "a//b/./c/" splits into a, "", b, ".", c, "" and gives "a/b/c".
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    // Any ".." rejects the whole path instead of climbing, so no request can name anything above
    // the root.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    i = j + 1;
  }
  return out;
}

// Only the last slash counts: "a/b/c" has parent "a/b" and base "c", and a name with no slash has
// parent "", the root.
std::string parentOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string hexDigest(const EVP_MD* md, std::string_view data) {
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // n receives the digest length, for example 20 bytes for SHA-1, so only that much of buf is
  // turned into hex.
  EVP_Digest(data.data(), data.size(), buf, &n, md, nullptr);
  return toHex(std::string_view(reinterpret_cast<const char*>(buf), n));
}

std::string base64(std::string_view data) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes. For example, 5 bytes need 8 + 1. The string is then cut to the
  // reported length, which drops the NUL.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Git's object id of a blob; folders get a stable made-up id.
std::string shaOf(const TreeNode& node) {
  if (node.type == "file" || node.type == "symlink")
    return hexDigest(EVP_sha1(), "blob " + std::to_string(node.content.size()) + '\0' + node.content);
  return hexDigest(EVP_sha1(), node.type + " " + node.path);
}

bool looksLikeText(std::string_view data) {
  // Any NUL byte marks the data as binary, and everything else is served as text.
  return data.find('\0') == std::string_view::npos;
}

}  // namespace

// ---- MemoryTree ----

void MemoryTree::add(const std::string& rawPath, std::string type, std::string content) {
  auto path = cleanRepoPath(rawPath);
  // A path that cleans to nothing or contains ".." is a mistake in the test itself, so the process
  // aborts at once.
  if (!path || path->empty()) {
    std::fprintf(stderr, "MemoryTree: bad path %s\n", rawPath.c_str());
    std::abort();
  }
  std::lock_guard lock(mu_);
  // Every ancestor is written as a folder, so adding "a/b/c" creates "a" and "a/b", and an
  // ancestor added earlier as a file becomes a folder.
  for (std::string dir = parentOf(*path); !dir.empty(); dir = parentOf(dir))
    nodes_[dir] = TreeNode{baseOf(dir), dir, "dir", ""};
  // A later add at the same path replaces the node, and any entries already below it stay.
  nodes_[*path] = TreeNode{baseOf(*path), *path, std::move(type), std::move(content)};
}

void MemoryTree::addFile(const std::string& path, std::string content) {
  add(path, "file", std::move(content));
}
void MemoryTree::addDir(const std::string& path) { add(path, "dir", ""); }
void MemoryTree::addSymlink(const std::string& path, std::string target) {
  add(path, "symlink", std::move(target));
}
void MemoryTree::addSubmodule(const std::string& path) { add(path, "submodule", ""); }

void MemoryTree::remove(const std::string& rawPath) {
  auto path = cleanRepoPath(rawPath);
  // A path with ".." names nothing, so nothing is removed.
  if (!path) return;
  std::lock_guard lock(mu_);
  std::erase_if(nodes_, [&](const auto& kv) {
    // The "/" suffix keeps removing "a" from also removing "ab".
    return kv.first == *path || kv.first.starts_with(*path + "/");
  });
}

std::optional<TreeNode> MemoryTree::stat(const std::string& path) const {
  // The root is never stored, so it is answered here as a folder with an empty name.
  if (path.empty()) return TreeNode{"", "", "dir", ""};
  std::lock_guard lock(mu_);
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return std::nullopt;
  return it->second;
}

std::vector<TreeNode> MemoryTree::list(const std::string& path) const {
  std::vector<TreeNode> out;
  std::lock_guard lock(mu_);
  // Each node whose parent equals path is kept, so path "" lists the top-level entries.
  for (const auto& [p, node] : nodes_)
    if (parentOf(p) == path) out.push_back(node);
  return out;  // std::map keeps them sorted by path, hence by name within one folder
}

// ---- FolderTree ----

std::optional<TreeNode> FolderTree::stat(const std::string& path) const {
  if (path.empty()) return TreeNode{"", "", "dir", ""};
  // Walk component by component with lstat so that no link on the way is followed.
  std::string full = root_;
  size_t i = 0;
  struct stat st {};
  while (true) {
    size_t j = path.find('/', i);
    // One component is appended per pass, and when no slash remains the rest of the path is the
    // last one.
    full += "/" + path.substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (::lstat(full.c_str(), &st) != 0) return std::nullopt;
    if (j == std::string::npos) break;
    // A middle component must be a real folder according to lstat, because lstat on the next
    // component would otherwise resolve through a link.
    if (!S_ISDIR(st.st_mode)) return std::nullopt;
    i = j + 1;
  }
  TreeNode node{baseOf(path), path, "", ""};
  if (S_ISDIR(st.st_mode)) {
    node.type = "dir";
  } else if (S_ISLNK(st.st_mode)) {
    node.type = "symlink";
    std::string target(4096, '\0');
    // readlink adds no NUL, so the buffer is cut to the length it returns, or to empty on failure.
    ssize_t n = ::readlink(full.c_str(), target.data(), target.size());
    target.resize(n > 0 ? static_cast<size_t>(n) : 0);
    node.content = target;
  } else if (S_ISREG(st.st_mode)) {
    node.type = "file";
    // O_NOFOLLOW refuses to open a link found at this name.
    int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) node.content.append(buf, static_cast<size_t>(n));
    ::close(fd);
  } else {
    return std::nullopt;  // devices, sockets, fifos are not repository content
  }
  return node;
}

std::vector<TreeNode> FolderTree::list(const std::string& path) const {
  std::vector<TreeNode> out;
  auto self = stat(path);
  // Going through stat first means a path through a link, or a path that is not a folder, lists
  // nothing.
  if (!self || self->type != "dir") return out;
  DIR* dir = ::opendir((root_ + "/" + path).c_str());
  if (dir == nullptr) return out;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Each child goes through stat again, so kinds it rejects are left out and each file's bytes
    // are read.
    if (auto node = stat(path.empty() ? name : path + "/" + name)) out.push_back(std::move(*node));
  }
  ::closedir(dir);
  // readdir order is unspecified, so entries are sorted by name, the same order MemoryTree::list
  // gives.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

// ---- FakeGitea ----

FakeGitea::FakeGitea(Options options)
    : options_(std::move(options)),
      ownServer_(std::make_unique<FakeServer>(options_.scheme)),
      server_(ownServer_.get()) {
  memory_ = std::make_shared<MemoryTree>();
  // Both pointers name the same tree, which tree() checks before handing it out.
  tree_ = memory_;
  registerSecret(options_.token);
  mount();
  server_->start();
}

FakeGitea::FakeGitea(FakeServer& server, Options options, std::shared_ptr<RepoTree> tree)
    : options_(std::move(options)), server_(&server), tree_(std::move(tree)) {
  // memory_ stays null unless the given tree is a MemoryTree, and tree() then aborts.
  memory_ = std::dynamic_pointer_cast<MemoryTree>(tree_);
  registerSecret(options_.token);
  mount();
}

MemoryTree& FakeGitea::tree() {
  std::lock_guard lock(mu_);
  // After serveFolder or setTree, tree_ differs from memory_, so editing the in-memory tree would
  // have no effect and is refused.
  if (!memory_ || tree_ != memory_) {
    std::fprintf(stderr, "FakeGitea: not serving an in-memory tree\n");
    std::abort();
  }
  return *memory_;
}

void FakeGitea::serveFolder(const std::string& dir) { setTree(std::make_shared<FolderTree>(dir)); }

void FakeGitea::setTree(std::shared_ptr<RepoTree> tree) {
  std::lock_guard lock(mu_);
  tree_ = std::move(tree);
}

void FakeGitea::setTokenCheck(std::function<bool(const std::string&)> check) {
  std::lock_guard lock(mu_);
  tokenCheck_ = std::move(check);
}

std::shared_ptr<RepoTree> FakeGitea::currentTree() const {
  std::lock_guard lock(mu_);
  return tree_;
}

std::string FakeGitea::rawPath(const std::string& repoPath) const {
  return "/api/v1/repos/" + options_.owner + "/" + options_.repo + "/raw/" + repoPath;
}

std::string FakeGitea::contentsPath(const std::string& repoPath) const {
  return "/api/v1/repos/" + options_.owner + "/" + options_.repo + "/contents/" + repoPath;
}

void FakeGitea::mount() {
  server_->on("GET", R"(/api/v1/repos/([^/]+)/([^/]+)/raw/(.*))",
              [this](const httplib::Request& req, httplib::Response& res) { serve(req, res, true); });
  // The path group is optional, so ".../contents" with nothing after it lists the root.
  server_->on("GET", R"(/api/v1/repos/([^/]+)/([^/]+)/contents(?:/(.*))?)",
              [this](const httplib::Request& req, httplib::Response& res) { serve(req, res, false); });
}

void FakeGitea::serve(const httplib::Request& req, httplib::Response& res, bool raw) {
  const std::string base = server_->url();
  auto notFound = [&](const std::string& message) {
    OJson body = {{"errors", OJson::array()}, {"message", message}, {"url", base + "/api/swagger"}};
    FakeServer::apply(Reply{404, body.dump()}, res);
  };

  // Authentication first, as Gitea does for a private repository.
  std::string auth = req.get_header_value("Authorization");
  bool authorized = false;
  // Only the "token " scheme is checked, so any other header, or none, gets 401.
  if (auth.starts_with("token ")) {
    std::string token = auth.substr(6);
    // The check runs under the lock so setTokenCheck cannot replace it during the call.
    std::lock_guard lock(mu_);
    authorized = tokenCheck_ ? tokenCheck_(token) : token == options_.token;
  }
  if (!authorized) {
    OJson body = {{"message", "token is required"}, {"url", base + "/api/swagger"}};
    return FakeServer::apply(Reply{401, body.dump()}, res);
  }

  // Owner and repository are compared only after authentication, so an unauthorized request for a
  // wrong repository gets 401, not 404.
  if (req.matches[1] != options_.owner || req.matches[2] != options_.repo)
    return notFound("The target couldn't be found.");
  const std::string requested = req.matches.size() > 3 ? req.matches[3].str() : "";
  auto path = cleanRepoPath(requested);
  // A copy of the shared pointer is taken under the lock and used without it, so a concurrent
  // setTree cannot free the tree mid-request.
  auto tree = currentTree();
  // A path containing ".." fails cleaning and is answered like a missing one.
  auto node = path ? tree->stat(*path) : std::nullopt;
  if (!node) return notFound("object does not exist [id: , rel_path: " + requested + "]");

  if (raw) {
    // Raw serves only files and links, so a folder or submodule gets 404.
    if (node->type != "file" && node->type != "symlink")
      return notFound("object does not exist [id: , rel_path: " + requested + "]");
    res.status = 200;
    res.set_content(node->content, looksLikeText(node->content) ? "text/plain; charset=utf-8"
                                                                : "application/octet-stream");
    return;
  }

  const std::string repoBase = base + "/api/v1/repos/" + options_.owner + "/" + options_.repo;
  const std::string htmlBase = base + "/" + options_.owner + "/" + options_.repo;
  auto entry = [&](const TreeNode& n, bool withContent) {
    const bool isFile = n.type == "file" || n.type == "symlink";
    const std::string sha = shaOf(n);
    const std::string self = repoBase + "/contents/" + n.path + "?ref=main";
    // Folders link to git trees and everything else to blobs, all named by the shaOf id.
    const std::string git = repoBase + "/git/" + (n.type == "dir" ? "trees/" : "blobs/") + sha;
    const std::string html = htmlBase + "/src/branch/main/" + n.path;
    OJson item;
    item["name"] = n.name;
    item["path"] = n.path;
    item["sha"] = sha;
    // Every entry shares one fixed commit id.
    item["last_commit_sha"] = hexDigest(EVP_sha1(), "commit main");
    item["type"] = n.type;
    // Size is the byte count for files and links (the target text for a link) and 0 otherwise.
    item["size"] = isFile ? n.content.size() : 0;
    // Only a file fetched by its own path carries base64 content. Folder listings and links leave
    // encoding and content null.
    item["encoding"] = withContent && n.type == "file" ? OJson("base64") : OJson(nullptr);
    item["content"] = withContent && n.type == "file" ? OJson(base64(n.content)) : OJson(nullptr);
    item["target"] = n.type == "symlink" ? OJson(n.content) : OJson(nullptr);
    item["url"] = self;
    item["html_url"] = html;
    item["git_url"] = git;
    item["download_url"] = isFile ? OJson(htmlBase + "/raw/branch/main/" + n.path) : OJson(nullptr);
    item["submodule_git_url"] = nullptr;
    item["_links"] = {{"self", self}, {"git", git}, {"html", html}};
    return item;
  };

  OJson body;
  if (node->type == "dir") {
    body = OJson::array();
    // A folder answers an array of its children without content, and any other node answers one
    // object with content.
    for (const auto& child : tree->list(*path)) body.push_back(entry(child, false));
  } else {
    body = entry(*node, true);
  }
  FakeServer::apply(Reply{200, body.dump()}, res);
}

}  // namespace korvane::test
