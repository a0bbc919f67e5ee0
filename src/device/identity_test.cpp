/*
 * Exercises the device identity helpers: the identifier shape check, UUID formatting from fixed
 * bytes, how fresh generated identifiers are, the rule pickMACAddress uses to choose one
 * interface's address, and whether listNetInterfaces, getMACAddress and getHostname agree with
 * what the kernel publishes under /sys and /proc. The last tests read the live machine. They need
 * at least one interface, including a loopback, and the same interface set during both listing
 * calls.
 */
#include "device/identity.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <net/if_arp.h>

#include <fstream>
#include <set>

#include "testing/identifier_form.h"

namespace korvane {
namespace {

// Each string differs from a valid identifier in one way: empty, prefix only, version digit 6
// instead of 4, variant digit c, upper-case hex, one digit short, one digit extra, capitalised
// prefix, or an underscore separator.
TEST(DeviceUUID, IdentifierShapeCheck) {
  for (const char* bad : {"", "device-", "device-00112233-4455-6677-8899-aabbccddeeff",
                          "device-00112233-4455-4677-c899-aabbccddeeff",
                          "device-00112233-4455-4677-8899-AABBCCDDEEFF",
                          "device-00112233-4455-4677-8899-aabbccddeef",
                          "device-00112233-4455-4677-8899-aabbccddeeff0",
                          "Device-00112233-4455-4677-8899-aabbccddeeff",
                          "device-00112233_4455-4677-8899-aabbccddeeff"})
    EXPECT_FALSE(test::isDeviceIdentifier(bad)) << bad;
}

TEST(DeviceUUID, FromBytesSetsVersionAndVariant) {
  // The expected strings show the bits uuidFromBytes forces: byte 6 gets high nibble 4 and byte 8
  // gets top bits 10. So zeros give 4000-8000, 0xff gives 4fff-bfff, and counting bytes (i*17,
  // 0x00 to 0xff) turn 0x66 into 0x46 while 0x88 already fits.
  std::array<std::uint8_t, 16> zero{}, ones{}, counting{};
  ones.fill(0xff);
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(uuidFromBytes(zero), "device-00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(uuidFromBytes(ones), "device-ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(uuidFromBytes(counting), "device-00112233-4455-4677-8899-aabbccddeeff");
  for (const auto& b : {zero, ones, counting}) EXPECT_TRUE(test::isDeviceIdentifier(uuidFromBytes(b)));
}

TEST(DeviceUUID, GeneratedIdentifiersAreFreshAndWellFormed) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string id = generateUUID();
    EXPECT_TRUE(test::isDeviceIdentifier(id)) << id;
    seen.insert(id);
  }
  // Sixty-four entries left in the set means no two generated identifiers were equal.
  EXPECT_EQ(seen.size(), 64u);
}

// The cases give the rule: the first interface in list order wins if its flags lack IFF_LOOPBACK,
// its link type is not an IP tunnel, and its address is neither empty nor all zeros. The up flag
// does not matter, and no match gives an empty string.
TEST(MACAddress, SelectionRule) {
  const std::vector<std::uint8_t> wired{0xb8, 0x27, 0xeb, 0x01, 0x02, 0x0a};
  const std::vector<std::uint8_t> wireless{0xdc, 0xa6, 0x32, 0xff, 0x00, 0x10};
  const NetInterface lo{"lo", IFF_LOOPBACK | IFF_UP, ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0}};
  // Loopback flag on an Ethernet link type, so only the flag can exclude it.
  const NetInterface loWithAddr{"lo", IFF_LOOPBACK, ARPHRD_ETHER, wired};
  const NetInterface eth{"eth0", IFF_UP, ARPHRD_ETHER, wired};
  const NetInterface ethDown{"eth0", 0, ARPHRD_ETHER, wired};
  const NetInterface wlan{"wlan0", IFF_UP | IFF_RUNNING, ARPHRD_ETHER, wireless};
  const NetInterface noAddr{"tun0", IFF_UP | IFF_POINTOPOINT, ARPHRD_NONE, {}};
  const NetInterface zeroAddr{"dummy", IFF_UP, ARPHRD_ETHER, {0, 0, 0, 0, 0, 0}};
  // Tunnel entries carry 4- or 16-byte IP addresses, which must not be taken as a hardware
  // address.
  const NetInterface ipip{"tunl0", IFF_UP, ARPHRD_TUNNEL, {10, 0, 0, 1}};
  const NetInterface sit{"sit0", 0, ARPHRD_SIT, {192, 168, 1, 1}};
  const NetInterface gre{"gre0", 0, ARPHRD_IPGRE, {172, 16, 0, 1}};
  const NetInterface ip6tnl{"ip6tnl0", 0, ARPHRD_TUNNEL6,
                            {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  const NetInterface ip6gre{"ip6gre0", 0, 823,
                            {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
  const NetInterface ib{"ib0", IFF_UP, ARPHRD_INFINIBAND,
                        std::vector<std::uint8_t>(20, 0xa0)};

  struct Case {
    std::string name;
    std::vector<NetInterface> list;
    std::string want;
  } cases[] = {
      {"nothing", {}, ""},
      {"loopback and tunnel without address", {lo, noAddr}, ""},
      {"loopback skipped even with an address", {loWithAddr, wlan}, "dc:a6:32:ff:00:10"},
      {"system order wins: wired first", {lo, eth, wlan}, "b8:27:eb:01:02:0a"},
      {"system order wins: wireless first", {wlan, eth}, "dc:a6:32:ff:00:10"},
      {"down interfaces count", {lo, ethDown, wlan}, "b8:27:eb:01:02:0a"},
      {"all-zero address skipped", {zeroAddr, wlan}, "dc:a6:32:ff:00:10"},
      {"IP tunnels skipped", {ipip, sit, gre, ip6tnl, ip6gre, eth}, "b8:27:eb:01:02:0a"},
      {"only tunnels", {lo, ipip, ip6tnl}, ""},
      {"longer addresses keep the form", {ib}, formatHardwareAddress(ib.address)},
  };
  for (const auto& c : cases) EXPECT_EQ(pickMACAddress(c.list), c.want) << c.name;

  EXPECT_EQ(formatHardwareAddress(wired), "b8:27:eb:01:02:0a");
  // Twenty bytes format as 40 hex digits plus 19 colons, 59 characters.
  EXPECT_EQ(formatHardwareAddress(ib.address).size(), 59u);
}

// Returns the first line of the file without its newline; a file that cannot be opened yields an
// empty string.
std::string readSysFile(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The interface list matches what the kernel publishes under /sys/class/net.
TEST(MACAddress, ListMatchesTheKernel) {
  auto list = listNetInterfaces();
  ASSERT_FALSE(list.empty());
  std::set<std::string> names;
  bool sawLoopback = false;
  for (const auto& ifc : list) {
    EXPECT_TRUE(names.insert(ifc.name).second) << "listed twice: " << ifc.name;
    std::string dir = "/sys/class/net/" + ifc.name;
    // The kernel's type file holds the link type in decimal.
    EXPECT_EQ(readSysFile(dir + "/type"), std::to_string(ifc.linkType)) << ifc.name;
    if (!ifc.address.empty()) {
      EXPECT_EQ(readSysFile(dir + "/address"), formatHardwareAddress(ifc.address)) << ifc.name;
    }
    if (ifc.flags & IFF_LOOPBACK) sawLoopback = true;
  }
  EXPECT_TRUE(sawLoopback);
  EXPECT_EQ(getMACAddress(), pickMACAddress(list));
}

TEST(Hostname, MatchesTheKernel) {
  EXPECT_EQ(getHostname(), readSysFile("/proc/sys/kernel/hostname"));
}

}  // namespace
}  // namespace korvane
