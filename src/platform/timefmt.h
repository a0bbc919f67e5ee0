// Time stamps: RFC 3339 to the second, local zone offset, "Z" when the offset is zero.
#pragma once

#include <ctime>
#include <string>

namespace korvane {

std::string rfc3339(std::time_t t);  // e.g. 2025-03-01T14:05:09+08:00
std::string rfc3339Now();

}  // namespace korvane
