// The system's cryptographically secure random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/error.h"

namespace korvane {

// Fills `out` from getrandom(2); an error when the source fails.
Status secureRandom(std::span<std::uint8_t> out);

}  // namespace korvane
