#include "appconfig/atomic_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/files.h"
#include "platform/paths.h"

namespace korvane::appconfig {

mode_t parseMode(std::string_view text) {
  constexpr mode_t kDefault = kContentFileMode;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '7'; ++i, ++digits) {
    value = value * 8 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > UINT32_MAX) return kDefault;
  }
  if (digits == 0) return kDefault;
  return static_cast<mode_t>(value & 0777);
}

namespace {

enum class Presence { Missing, Present, Dangling };

// What stands at `path`: nothing, something (a symbolic link counts when it leads somewhere),
// or a symbolic link that leads nowhere.
Presence presenceOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return Presence::Missing;
  if (!S_ISLNK(st.st_mode)) return Presence::Present;
  return stat(path.c_str(), &st) == 0 ? Presence::Present : Presence::Dangling;
}

// Makes `bak` a second name of what stands at `target` (the link itself when `target` is a
// symbolic link), replacing an older `bak` in one step. False when the file system cannot.
bool linkBackup(const std::string& target, const std::string& bak) {
  const std::string staged = bak + ".tmp";
  if (unlink(staged.c_str()) != 0 && errno != ENOENT) return false;
  // No AT_SYMLINK_FOLLOW: a symbolic link is linked as the link, not as what it points to.
  if (linkat(AT_FDCWD, target.c_str(), AT_FDCWD, staged.c_str(), 0) != 0) return false;
  const bool renamed = renameDurable(staged, bak).has_value();
  // When `bak` already was a name of the same file the rename leaves `staged` in place.
  unlink(staged.c_str());
  return renamed;
}

}  // namespace

// The previous file is kept as "<target>.bak". While hard links work, the target keeps its name
// the whole time: the old file gains the ".bak" name first, then the new one is renamed over
// the target in one step, so a crash at any instant leaves either the old or the new file in
// place. Where the file system has no hard links, the old file is moved aside instead.
Status atomicWriteFile(const std::string& target, std::string_view content,
                       std::string_view mode) {
  if (auto s = makeDirs(dirName(target), kContentDirMode); !s) return s;

  const std::string tmp = target + ".tmp";
  if (auto s = writeFileSynced(tmp, content, parseMode(mode)); !s) return s;

  if (presenceOf(target) == Presence::Present) {
    const std::string bak = target + ".bak";
    if (!linkBackup(target, bak)) {
      // Without a second name the old file can only be moved aside; if even that fails the
      // new file still takes the target's place.
      (void)renameDurable(target, bak);
    }
  }
  // A dangling symbolic link is simply replaced; there is nothing to keep.
  return renameDurable(tmp, target);
}

Status atomicWriteConfig(const AppConfig& app, std::string_view content) {
  return atomicWriteFile(app.ConfigPath, content, app.Mode);
}

}  // namespace korvane::appconfig
