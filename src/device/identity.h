// The device's identity: fresh device identifiers, the hardware address reported at
// onboarding, and the host name.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvane {

// "device-" followed by a random version-4 UUID in canonical lowercase form (43 characters).
// Draws from the system's secure random source; when that source fails the process ends
// (see identity.cpp).
std::string generateUUID();

// The identifier made from 16 random bytes: version and variant bits set, then
// "device-xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx".
std::string uuidFromBytes(std::array<std::uint8_t, 16> bytes);

// The hardware address of the first suitable network interface in the system's order, as
// lowercase hex bytes joined by ":"; empty when there is none or the list cannot be read.
std::string getMACAddress();

// One network interface as the system lists it.
struct NetInterface {
  std::string name;
  unsigned flags = 0;               // IFF_* flags
  unsigned short linkType = 0;      // ARPHRD_* link-layer type
  std::vector<std::uint8_t> address;  // link-layer address, empty when it has none
};

// The interfaces in the order the system enumerates them; empty when they cannot be listed.
std::vector<NetInterface> listNetInterfaces();

// The selection rule of getMACAddress over a given list: skip loopback interfaces, and those
// without a hardware address (none, all zero bytes, or an IP tunnel whose link-layer address is
// an IP address); format the first one left.
std::string pickMACAddress(std::span<const NetInterface> interfaces);

// Bytes as two lowercase hex digits each, joined by ":" ("" for no bytes).
std::string formatHardwareAddress(std::span<const std::uint8_t> address);

// The host name, or "" when it cannot be read.
std::string getHostname();

}  // namespace korvane
