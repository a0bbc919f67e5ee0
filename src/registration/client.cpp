/*
 * Builds and reads the registration exchanges. encodeOnboardRequest and decodeOnboardResponse
 * convert the onboarding structs to and from JSON. makeOnboardRequest, verifyDevice and
 * revokeDevice each fill an HttpRequest, send it through the caller's HttpClient and turn the
 * status code into a value or an error text. Verify and revoke share the "token <value>"
 * Authorization header and check the composed URL before sending. collectDeviceInfo fills the
 * onboarding description from the host and the build constants.
 */
#include "registration/client.h"

#include "device/config.h"
#include "device/identity.h"
#include "platform/json.h"

namespace korvane {

namespace {

// An empty value leaves the key out altogether rather than writing "".
void writeIfSet(json::Writer& w, std::string_view key, const std::string& value) {
  if (!value.empty()) w.key(key).string(value);
}

std::string authorization(const std::string& token) { return "token " + token; }

}  // namespace

std::string encodeOnboardRequest(const OnboardRequest& request) {
  json::Writer w(/*pretty=*/false);
  w.beginObject();
  w.key("device_uuid").string(request.DeviceUUID);
  w.key("user_identifier");
  writeUserIdentifier(w, request.UserIdentifier);
  const DeviceInfo& info = request.DeviceInfo;
  w.key("device_info").beginObject();
  w.key("hostname").string(info.Hostname);
  w.key("arch").string(info.Arch);
  writeIfSet(w, "os", info.OS);
  writeIfSet(w, "firmware", info.Firmware);
  writeIfSet(w, "firmware_version", info.FirmwareVersion);
  writeIfSet(w, "mac_address", info.MacAddress);
  w.endObject();
  w.endObject();
  return w.take();
}

Result<OnboardResponse> decodeOnboardResponse(std::string_view body) {
  auto doc = json::parseFirst(body);
  if (!doc) return std::unexpected(doc.error());
  if (auto st = json::checkObject(*doc, "OnboardResponse"); !st) return std::unexpected(st.error());
  OnboardResponse r;
  // Each member is read through a pointer to its field; the first failing getString ends decoding,
  // and its error is returned unchanged.
  for (auto [key, field] : {std::pair{"device_uuid", &r.DeviceUUID}, {"token", &r.Token},
                            {"gitea_url", &r.GiteaURL}, {"repo_owner", &r.RepoOwner},
                            {"repo_name", &r.RepoName}, {"config_url", &r.ConfigURL},
                            {"created_at", &r.CreatedAt}}) {
    if (auto st = json::getString(*doc, key, *field); !st) return std::unexpected(st.error());
  }
  return r;
}

Result<OnboardResponse> makeOnboardRequest(HttpClient& http, const std::string& url,
                                           const OnboardRequest& request) {
  HttpRequest req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  req.body = encodeOnboardRequest(request);
  auto res = http.send(req);
  if (!res) return std::unexpected(res.error());

  // Only 201 counts as success: a 200 answer, even with a valid body, falls through to the generic
  // status failure.
  if (res->status == 201) {
    // A body read error is checked before decoding and gets the same prefix as a decode error.
    if (res->bodyError) return failWrap("failed to parse response", *res->bodyError);
    auto decoded = decodeOnboardResponse(res->body);
    if (!decoded) return failWrap("failed to parse response", decoded.error());
    return decoded;
  }
  // The body of a 409 answer is not looked at.
  if (res->status == 409) return fail("device already onboarded");
  // What was read of the body is used, also when reading it failed.
  return fail("onboard request failed with status " + std::to_string(res->status) + ": " +
              res->body);
}

Result<std::string> verifyDevice(HttpClient& http, const std::string& baseURL,
                                 const std::string& deviceUUID, const std::string& token) {
  HttpRequest req;
  req.method = "GET";
  req.url = baseURL + "/api/v1/devices/" + deviceUUID + "/verify";
  req.headers = {{"Authorization", authorization(token)}};
  // The URL is checked after it is composed, so a malformed base URL fails before anything is
  // sent; makeOnboardRequest has no such check.
  if (auto st = checkURL(req.url); !st) return std::unexpected(st.error());
  auto res = http.send(req);
  if (!res) return failWrap("verification request failed", res.error());
  if (res->status != 200)
    return fail("verification failed with status " + std::to_string(res->status) + ": " +
                res->body);

  // A body that cannot be read leaves the status at its default.
  if (res->bodyError) return std::string("active");
  return decodeVerifyStatus(res->body);
}

std::string decodeVerifyStatus(std::string_view body) {
  // A body that cannot be decoded leaves the status at its default.
  if (auto doc = json::parseFirst(body); doc && doc->is_object()) {
    // A missing or non-string "status", e.g. {"status":3}, falls through to "active", as a
    // non-object value does.
    if (auto it = doc->find("status"); it != doc->end() && it->is_string())
      return it->get<std::string>();
  }
  return "active";
}

Status revokeDevice(HttpClient& http, const std::string& baseURL, const std::string& deviceUUID,
                    const std::string& token) {
  HttpRequest req;
  req.method = "DELETE";
  req.url = baseURL + "/api/v1/devices/" + deviceUUID;
  req.headers = {{"Authorization", authorization(token)}};
  if (auto st = checkURL(req.url); !st) return std::unexpected(st.error());
  // Whatever the answer says, the server has heard the request.
  if (auto res = http.send(req); !res) return failWrap("revoke request failed", res.error());
  return {};
}

DeviceInfo collectDeviceInfo() {
  DeviceInfo info;
  info.Hostname = getHostname();
  info.Arch = std::string(buildArch());
  // These are fixed values; FirmwareVersion carries the compiler and library text from
  // buildRuntimeVersion.
  info.OS = "linux";
  info.Firmware = "linux";
  info.FirmwareVersion = std::string(buildRuntimeVersion());
  info.MacAddress = getMACAddress();
  return info;
}

}  // namespace korvane
