// Secrets the fake servers hand out (access tokens), remembered for the whole test process so
// that every run of the program can be checked for leaking one on its output.
#pragma once

#include <string>
#include <string_view>

namespace korvane::test {

// Remembers `secret` (thread-safe). Texts shorter than kMinSecretLength are ignored: they
// would turn up in ordinary output by chance.
inline constexpr size_t kMinSecretLength = 6;
void registerSecret(std::string_view secret);

// The first remembered secret that occurs in `text`, or "" when none does.
std::string findSecret(std::string_view text);

}  // namespace korvane::test
