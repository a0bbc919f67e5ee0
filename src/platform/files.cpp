/*
 * Wraps POSIX file calls in Result and Status values whose messages read "OP PATH: reason" and
 * keep errno for isNotFound. Fd closes its descriptor at scope exit unless release() hands it
 * over. replaceFile writes and fdatasyncs a temp file, renames it onto the target, then fsyncs the
 * target's folder. removeAll walks down through removeBelow and removeContents, each step relative
 * to an open folder descriptor and using O_NOFOLLOW, so links are unlinked rather than entered.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/paths.h"

namespace korvane {
namespace {

// The system's reason for errno `err`, starting in lower case ("no such file or directory").
std::string reasonText(int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

// "OP PATH: reason".
Error sysError(std::string_view op, std::string_view path, int err) {
  std::string msg(op);
  msg += ' ';
  msg += path;
  msg += ": ";
  msg += reasonText(err);
  return Error(std::move(msg), err);
}

// Copying is deleted so that only one object ever closes a given descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

Status removeBelow(int parentFd, const char* name, const std::string& path);

// Removes every entry of the open folder `dirFd` (consumed), never following links.
Status removeContents(int dirFd, const std::string& path) {
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    // On success the DIR owns dirFd and closedir closes it; on failure it must be closed here,
    // which is why callers hand it over.
    int err = errno;
    ::close(dirFd);
    return std::unexpected(sysError("opendir", path, err));
  }
  Status result;
  while (true) {
    // readdir returns null both at the end and on error; only a cleared errno tells the two apart.
    errno = 0;
    struct dirent* ent = ::readdir(dir);
    if (ent == nullptr) {
      if (errno != 0) result = std::unexpected(sysError("readdir", path, errno));
      break;
    }
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    Status st = removeBelow(::dirfd(dir), ent->d_name, path + "/" + ent->d_name);
    if (!st) {
      result = st;
      break;
    }
  }
  ::closedir(dir);
  return result;
}

Status removeBelow(int parentFd, const char* name, const std::string& path) {
  // Without flags, unlinkat removes files and links themselves. An entry that is already gone
  // counts as removed.
  if (::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT) return {};
  // EISDIR or EPERM may mean a folder, so those go on to be opened as one; every other errno
  // fails.
  if (errno != EISDIR && errno != EPERM) return std::unexpected(sysError("unlinkat", path, errno));
  // O_DIRECTORY with O_NOFOLLOW makes this fail on a link, so a link's target is never walked.
  int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(sysError("openat", path, errno));
  }
  if (Status st = removeContents(fd, path); !st) return st;
  if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
    return std::unexpected(sysError("unlinkat", path, errno));
  return {};
}

}  // namespace

Result<std::string> readFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(sysError("open", path, errno));
  std::string data;
  struct stat st {};
  // The size only reserves space. Reading continues to end of file, so files that report size 0
  // are still read whole.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sysError("read", path, errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

Status makeDirs(const std::string& path, mode_t mode) {
  if (path.empty()) return {};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(sysError("mkdir", path, ENOTDIR));
  }
  std::string parent = dirName(path);
  // Parents are made first, from the top down. The recursion ends when dirName gives back the path
  // itself, "." or "/".
  if (parent != path && parent != "." && parent != "/") {
    if (Status s = makeDirs(parent, mode); !s) return s;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int err = errno;
    // EEXIST after the failed stat means something was created in between; it counts as success
    // only if it is a folder.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(sysError("mkdir", path, err));
  }
  return {};
}

Status writeFileSynced(const std::string& path, std::string_view data, mode_t mode) {
  // mode applies only when the file is created; an existing file keeps its mode.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return std::unexpected(sysError("open", path, errno));
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sysError("write", path, errno));
    }
    done += static_cast<size_t>(n);
  }
  if (::fdatasync(fd.get()) != 0) return std::unexpected(sysError("sync", path, errno));
  if (::close(fd.release()) != 0) return std::unexpected(sysError("close", path, errno));
  return {};
}

Status syncDir(const std::string& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(sysError("open", dir, errno));
  // Some file systems cannot sync a folder (EINVAL); the rename itself has then happened.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return std::unexpected(sysError("sync", dir, errno));
  return {};
}

Status renameDurable(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    int err = errno;
    return std::unexpected(Error("rename " + from + " " + to + ": " + reasonText(err), err));
  }
  return syncDir(dirName(to));
}

std::expected<void, ReplaceError> replaceFile(const std::string& path, std::string_view data,
                                              mode_t mode) {
  // The temp file sits in the same folder as the target, so the rename stays on one file system
  // and replaces the target in one step.
  std::string tmp = path + ".tmp";
  if (Status s = writeFileSynced(tmp, data, mode); !s)
    return std::unexpected(ReplaceError{ReplaceStage::Write, s.error()});
  // A Rename stage error can also come from the folder sync after the rename itself succeeded.
  if (Status s = renameDurable(tmp, path); !s)
    return std::unexpected(ReplaceError{ReplaceStage::Rename, s.error()});
  return {};
}

Status removeAll(const std::string& path) {
  if (path.empty()) return {};
  // "dir/" and "dir/." name the folder itself; the link or folder named last is what goes.
  std::string cleaned = cleanPath(path);
  std::string parent = dirName(cleaned);
  size_t slash = cleaned.find_last_of('/');
  std::string name = slash == std::string::npos ? cleaned : cleaned.substr(slash + 1);
  // A name that is ".", "..", or empty because the cleaned path ends in "/" is refused with
  // EINVAL.
  if (name == "." || name == ".." || name.empty())
    return std::unexpected(sysError("remove", path, EINVAL));
  Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(sysError("open", parent, errno));
  }
  return removeBelow(dir.get(), name.c_str(), path);
}

}  // namespace korvane
