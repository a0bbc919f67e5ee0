// The architecture and system that korvanectl reports when it registers must be those of the
// machine the build was made for. The expected value comes from the build system's idea of
// the target processor, not from the compiler macros the program itself reads, so a cross
// build that reported the build machine's architecture would fail here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/fake_registration.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace korvane {
namespace {

TEST(BuildTarget, OnboardingReportsTheTargetArchitecture) {
#ifndef KORVANE_EXPECTED_ARCH
  GTEST_SKIP() << "no expected architecture name for this target processor";
#else
  test::FakeRegistration reg({.giteaURL = "http://gitea.test:3000", .token = "tok"});
  test::TempDir home;
  auto r = testing::runKorvanectl({"onboard", "-d", "dev-arch", "-e", "a@example.com",
                                   "--api-url", reg.url()},
                                  {{"HOME", home.path()}});
  ASSERT_EQ(r.status, 0) << r.err;

  auto reqs = reg.server().requests();
  ASSERT_EQ(reqs.size(), 1u);
  auto info = nlohmann::json::parse(reqs[0].body).at("device_info");
  EXPECT_EQ(info.at("arch"), KORVANE_EXPECTED_ARCH);
  EXPECT_EQ(info.at("os"), "linux");
#endif
}

}  // namespace
}  // namespace korvane
