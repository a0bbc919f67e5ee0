/*
 * Owns one folder made by mkdtemp. The helpers join relative paths onto it and abort the test
 * program on failure. The destructor makes every folder inside writable and searchable again
 * before removing the tree, and it reports removal errors without aborting.
 */
#include "testing/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace korvane::test {

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "TempDir: %s\n", what.c_str());
  std::abort();
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/korvane-test-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) die("mkdtemp " + tmpl + ": " + std::strerror(errno));
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken the write or search bit off a folder: give them back first.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Symbolic links are passed over, so no folder outside the tree gets its mode changed.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  ec.clear();
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);  // never follows symbolic links
  if (ec) std::fprintf(stderr, "TempDir: remove %s: %s\n", path_.c_str(), ec.message().c_str());
}

std::string TempDir::file(std::string_view rel) const {
  if (rel.empty()) return path_;
  return path_ + "/" + std::string(rel);
}

void TempDir::write(std::string_view rel, std::string_view content, mode_t mode) const {
  fs::path full = file(rel);
  std::error_code ec;
  fs::create_directories(full.parent_path(), ec);
  if (ec) die("mkdir " + full.parent_path().string() + ": " + ec.message());
  {
    std::ofstream f(full, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!f) die("write " + full.string());
  }
  // The mode is set after the stream has closed, so a read-only mode such as 0444 does not stop
  // the content from being written.
  if (::chmod(full.c_str(), mode) != 0) die("chmod " + full.string() + ": " + std::strerror(errno));
}

std::string TempDir::read(std::string_view rel) const {
  std::ifstream f(file(rel), std::ios::binary);
  if (!f) die("open " + file(rel));
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool TempDir::exists(std::string_view rel) const {
  struct stat st;
  return ::lstat(file(rel).c_str(), &st) == 0;
}

}  // namespace korvane::test
