// Content digests: "sha256:" + 64 lowercase hex digits of the SHA-256 of the bytes.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

std::string hashContent(std::string_view data);

}  // namespace korvane
