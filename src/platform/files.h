// File system access: whole-file reads, folder creation, durable replacement. Every durable
// replacement of a file in the program goes through here.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/error.h"

namespace korvane {

// Permissions requested at creation (the process umask applies).
inline constexpr mode_t kPrivateDirMode = 0700;   // local storage folder, state folder
inline constexpr mode_t kPrivateFileMode = 0600;  // JSON state files, device record
inline constexpr mode_t kContentDirMode = 0755;   // content folders
inline constexpr mode_t kContentFileMode = 0644;  // content files

// Reads the whole file. A missing file or folder on the way gives an error whose
// isNotFound() is true. Error texts read "open PATH: reason" / "read PATH: reason".
Result<std::string> readFile(const std::string& path);

// Creates path and every missing parent with `mode`; existing folders keep theirs.
// "mkdir PATH: reason" on failure (also when a component exists and is not a folder).
Status makeDirs(const std::string& path, mode_t mode);

// Creates or truncates `path` (new files get `mode`), writes all of `data`, and flushes it to
// stable storage (fdatasync) before closing. "open PATH: reason", "write PATH: reason", ...
Status writeFileSynced(const std::string& path, std::string_view data, mode_t mode);

// rename(from, to), then fsync of the folder of `to` so the new name survives a power cut.
// Error text: "rename FROM TO: reason".
Status renameDurable(const std::string& from, const std::string& to);

// fsync of a folder, so that names created or renamed in it survive a power cut.
Status syncDir(const std::string& dir);

// The usual durable replacement: writeFileSynced(path + ".tmp") then renameDurable onto path.
// `stage` tells the caller which step failed, for callers whose messages differ by step.
enum class ReplaceStage { Write, Rename };
struct ReplaceError {
  ReplaceStage stage;
  Error error;
};
std::expected<void, ReplaceError> replaceFile(const std::string& path, std::string_view data,
                                              mode_t mode);

// Removes path and everything below it, never following symbolic links (a link is removed
// itself). A missing path is success. "remove PATH: reason" / "unlinkat ..." on failure.
Status removeAll(const std::string& path);

}  // namespace korvane
