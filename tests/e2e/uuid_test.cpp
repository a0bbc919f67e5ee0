// The uuid command, run as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "device/config.h"
#include "testing/identifier_form.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Runs the uuid command with HOME and the working folder set to the same temporary folder. Plain
// uuid must print a new valid identifier on each run and write nothing. With --show it prints the
// identifier from device.json under HOME/.korvane, under --local-path, or in the working folder
// when --local-path is empty. It exits 1 with this message when there is no record or the record
// has no identifier.
const std::string kNotOnboarded =
    "Error: no device UUID found. Run `korvanectl onboard` first\n";

class UUIDCommand : public ::testing::Test {
 protected:
  // Runs korvanectl with HOME set to the test's folder and that folder as working folder.
  testing::BinaryResult run(std::vector<std::string> args) {
    return testing::runBinary({std::move(args), {{"HOME", home_}}, home_, KORVANECTL_BIN});
  }

  void saveRecord(const std::string& localPath, const Config& record) {
    Settings s;
    s.localPath = localPath;
    ASSERT_TRUE(saveConfig(s, record));
  }

  test::TempDir tmp_;
  // Declared after tmp_, so tmp_ is already constructed when its path is read here.
  const std::string home_ = tmp_.path();
};

TEST_F(UUIDCommand, GeneratesFreshIdentifiersAndStoresNothing) {
  const std::string prefix = "Generated device UUID: ";
  std::string ids[2];
  for (auto& id : ids) {
    auto r = run({"uuid"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(r.out.starts_with(prefix) && r.out.ends_with("\n")) << r.out;
    // Drops the prefix and the trailing newline, leaving only the printed identifier.
    id = r.out.substr(prefix.size(), r.out.size() - prefix.size() - 1);
    EXPECT_TRUE(test::isDeviceIdentifier(id)) << id;
  }
  EXPECT_NE(ids[0], ids[1]);
  // Neither the storage folder nor the working folder gained anything.
  EXPECT_TRUE(fs::is_empty(home_));
}

TEST_F(UUIDCommand, ShowWithoutRecordFails) {
  // Once with the default folder and once with a --local-path that does not exist; neither run may
  // create a folder.
  for (auto args : {std::vector<std::string>{"uuid", "--show"},
                    std::vector<std::string>{"uuid", "--show", "--local-path", home_ + "/none"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(kNotOnboarded)) << r.err;
  }
  EXPECT_TRUE(fs::is_empty(home_));
}

TEST_F(UUIDCommand, ShowPrintsTheRecordedIdentifier) {
  Config record;
  record.DeviceUUID = "device-from-the-registration-api";
  saveRecord(home_ + "/.korvane", record);  // the default storage folder under HOME

  auto r = run({"uuid", "--show"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "device-from-the-registration-api\n");
  EXPECT_EQ(r.err, "");

  // An explicitly empty --local-path reads device.json in the working folder.
  record.DeviceUUID = "device-in-cwd";
  saveRecord(home_, record);
  r = run({"uuid", "--show", "--local-path="});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "device-in-cwd\n");
}

// A record with a token but no identifier counts as not onboarded, and the token must not appear
// in the error.
TEST_F(UUIDCommand, ShowNeedsAnIdentifierNotAToken) {
  Config record;
  record.Token = "secret-token";
  saveRecord(home_ + "/store", record);
  auto r = run({"uuid", "--show", "--local-path", home_ + "/store"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with(kNotOnboarded)) << r.err;
  EXPECT_EQ(r.err.find("secret-token"), std::string::npos);
}

TEST_F(UUIDCommand, ShowPassesLoadErrorsThrough) {
  // device_uuid is a number, so decoding fails, and the decoder's message must follow the
  // program's prefix unchanged.
  tmp_.write("store/device.json", "{\"device_uuid\": 7}");
  auto r = run({"uuid", "--show", "--local-path", home_ + "/store"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Error: failed to parse device file: json: cannot unmarshal number"))
      << r.err;
}

}  // namespace
}  // namespace korvane
