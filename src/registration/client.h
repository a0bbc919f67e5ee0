// The registration API client: the onboard, verify and revoke exchanges under
// "/api/v1/devices", their wire format and how their answers are classified.
#pragma once

#include <string>
#include <string_view>

#include "device/config.h"
#include "platform/error.h"
#include "platform/http.h"

namespace korvane {

// A description of the device, sent at onboarding.
struct DeviceInfo {
  std::string Hostname;         // "hostname", always written (also when empty)
  std::string Arch;             // "arch", always written
  std::string OS;               // "os", only when non-empty
  std::string Firmware;         // "firmware", only when non-empty
  std::string FirmwareVersion;  // "firmware_version", only when non-empty
  std::string MacAddress;       // "mac_address", only when non-empty
};

// The body of the onboard request.
struct OnboardRequest {
  std::string DeviceUUID;                  // "device_uuid"
  korvane::UserIdentifier UserIdentifier;  // "user_identifier"
  korvane::DeviceInfo DeviceInfo;          // "device_info"
};

// The body of a successful (201) onboard answer. Absent or null members stay empty.
struct OnboardResponse {
  std::string DeviceUUID;  // "device_uuid"
  std::string Token;       // "token"
  std::string GiteaURL;    // "gitea_url"
  std::string RepoOwner;   // "repo_owner"
  std::string RepoName;    // "repo_name"
  std::string ConfigURL;   // "config_url"
  std::string CreatedAt;   // "created_at"
};

// Compact JSON of the request; members that are written only when non-empty are left out
// when empty.
std::string encodeOnboardRequest(const OnboardRequest& request);

// The first JSON value of `body` (text after it is ignored) as an OnboardResponse: null gives
// every field empty; empty text, malformed JSON, a non-object or a listed member of another
// type is an error.
Result<OnboardResponse> decodeOnboardResponse(std::string_view body);

// POSTs the request to `url` (the complete endpoint URL). 201: the decoded answer, or
// "failed to parse response: %w"; 409: "device already onboarded"; any other status:
// "onboard request failed with status %d: %s". An unparsable URL and transport failures are
// returned as the client gives them.
Result<OnboardResponse> makeOnboardRequest(HttpClient& http, const std::string& url,
                                           const OnboardRequest& request);

// GET "<base>/api/v1/devices/<id>/verify". 200: the answer's "status" string, or "active"
// when there is none; otherwise "verification failed with status %d: %s". Transport failures:
// "verification request failed: %w".
Result<std::string> verifyDevice(HttpClient& http, const std::string& baseURL,
                                 const std::string& deviceUUID, const std::string& token);

// The "status" string of a 200 verify answer: the first JSON value of `body` when it is an
// object with a string "status"; "active" otherwise.
std::string decodeVerifyStatus(std::string_view body);

// DELETE "<base>/api/v1/devices/<id>". Every answer counts as accepted. Transport failures:
// "revoke request failed: %w".
Status revokeDevice(HttpClient& http, const std::string& baseURL, const std::string& deviceUUID,
                    const std::string& token);

// The description of this device: host name, build target, runtime version, MAC address.
DeviceInfo collectDeviceInfo();

// Build-time constants: the short name of the target architecture ("arm", "arm64", "amd64",
// "386", ...) and the compiler and standard library the program was built with.
std::string_view buildArch();
std::string_view buildRuntimeVersion();

}  // namespace korvane
