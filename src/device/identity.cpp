#include "device/identity.h"

#include <ifaddrs.h>
#include <limits.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/random.h"

#ifndef ARPHRD_IP6GRE
#define ARPHRD_IP6GRE 823
#endif

namespace korvane {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHexByte(std::string& out, std::uint8_t b) {
  out += kHex[b >> 4];
  out += kHex[b & 0xf];
}

// Tunnels whose "hardware address" is the IPv4 (4 bytes) or IPv6 (16 bytes) address of the
// tunnel end point rather than a link-layer address.
bool isTunnelIPAddress(const NetInterface& ifc) {
  switch (ifc.linkType) {
    case ARPHRD_TUNNEL:
    case ARPHRD_IPGRE:
    case ARPHRD_SIT:
      return ifc.address.size() == 4;
    case ARPHRD_TUNNEL6:
    case ARPHRD_IP6GRE:
      return ifc.address.size() == 16;
    default:
      return false;
  }
}

// The C library keeps up to this many bytes of a link-layer address after sll_addr (its own
// storage is larger than struct sockaddr_ll's 8 bytes).
constexpr std::size_t kMaxLinkAddress = 24;

}  // namespace

std::string uuidFromBytes(std::array<std::uint8_t, 16> b) {
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  std::string out = "device-";
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    appendHexByte(out, b[i]);
  }
  return out;
}

// generateUUID has no error result, and its callers print or send what it returns as the
// device's identity. Printing an identifier made from anything but the secure source could
// hand two devices the same identity, so a failure of that source ends the process with a
// clear message and exit status 1 instead.
std::string generateUUID() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto st = secureRandom(bytes); !st) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error: cannot read the system's secure random source: %s\n",
                 st.error().message.c_str());
    std::exit(1);
  }
  return uuidFromBytes(bytes);
}

std::string pickMACAddress(std::span<const NetInterface> interfaces) {
  for (const NetInterface& ifc : interfaces) {
    if (ifc.flags & IFF_LOOPBACK) continue;
    bool allZero = std::all_of(ifc.address.begin(), ifc.address.end(),
                               [](std::uint8_t b) { return b == 0; });
    if (allZero || isTunnelIPAddress(ifc)) continue;  // all_of is true for "no address"
    return formatHardwareAddress(ifc.address);
  }
  return "";
}

std::string formatHardwareAddress(std::span<const std::uint8_t> address) {
  std::string out;
  for (std::uint8_t b : address) {
    if (!out.empty()) out += ':';
    appendHexByte(out, b);
  }
  return out;
}

std::vector<NetInterface> listNetInterfaces() {
  std::vector<NetInterface> list;
  struct ifaddrs* head = nullptr;
  if (getifaddrs(&head) != 0) return list;
  // Every link appears once as an AF_PACKET entry, in the kernel's order; the address
  // entries (AF_INET, AF_INET6) that follow them are not interfaces of their own.
  for (const struct ifaddrs* it = head; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* ll = reinterpret_cast<const struct sockaddr_ll*>(it->ifa_addr);
    NetInterface ifc;
    ifc.name = it->ifa_name != nullptr ? it->ifa_name : "";
    ifc.flags = it->ifa_flags;
    ifc.linkType = ll->sll_hatype;
    std::size_t len = std::min<std::size_t>(ll->sll_halen, kMaxLinkAddress);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(ll) + offsetof(sockaddr_ll, sll_addr);
    ifc.address.assign(bytes, bytes + len);
    list.push_back(std::move(ifc));
  }
  freeifaddrs(head);
  return list;
}

std::string getMACAddress() {
  auto interfaces = listNetInterfaces();
  return pickMACAddress(interfaces);
}

std::string getHostname() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

}  // namespace korvane
