// Shape checks of generated device identifiers, shared by the unit and end-to-end tests.
#pragma once

#include <string_view>

namespace korvane::test {

// True when id is "device-" + a version-4, RFC 4122 variant UUID in lowercase canonical form:
// "device-xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx" with x a lowercase hex digit and V one of 89ab.
inline bool isDeviceIdentifier(std::string_view id) {
  constexpr std::string_view form = "device-xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx";
  if (id.size() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    char c = id[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    bool ok = form[i] == 'x'   ? hex
              : form[i] == 'V' ? (c == '8' || c == '9' || c == 'a' || c == 'b')
                               : c == form[i];
    if (!ok) return false;
  }
  return true;
}

}  // namespace korvane::test
