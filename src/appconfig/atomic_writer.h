// Installs application configuration files: new content via "<target>.tmp", the previous file
// kept as "<target>.bak", the target never missing while it is replaced.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/error.h"
#include "reposync/device_config.h"

namespace korvane::appconfig {

// Mode text -> permission bits: blanks skipped, longest run of octal digits, & 0777; 0644 when
// empty, when no digit, or when the value does not fit in 32 bits.
mode_t parseMode(std::string_view text);

Status atomicWriteFile(const std::string& target, std::string_view content, std::string_view mode);
Status atomicWriteConfig(const AppConfig& app, std::string_view content);

}  // namespace korvane::appconfig
