#include "testing/fake_registration.h"
#include "testing/secrets.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/random.h"
#include "platform/timefmt.h"

namespace korvane::test {

namespace {

using OJson = nlohmann::ordered_json;

// Produces 20 random bytes as 40 hex digits. It aborts when secureRandom reports failure, so a
// token is never built from unfilled bytes.
std::string randomToken() {
  std::uint8_t bytes[20];
  if (!secureRandom(bytes)) {
    std::fprintf(stderr, "FakeRegistration: no random source\n");
    std::abort();
  }
  return toHex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// The body is ordered_json, so the response fields keep the order of the initializer list at each
// call site.
void answer(httplib::Response& res, int status, const OJson& body) {
  FakeServer::apply(Reply{status, body.dump()}, res);
}

}  // namespace

// mount() runs before start() because start() appends catch-all 404 routes. httplib takes the
// first matching route, so routes added after start() would be shadowed.
FakeRegistration::FakeRegistration(Options options)
    : options_(std::move(options)),
      ownServer_(std::make_unique<FakeServer>(options_.scheme)),
      server_(ownServer_.get()) {
  mount();
  server_->start();
}

// Only mounts the routes; the caller must start the server afterwards. The caller's server must
// outlive this object, and this object must outlive the server's serving, because the handlers
// capture `this`.
FakeRegistration::FakeRegistration(FakeServer& server, Options options)
    : options_(std::move(options)), server_(&server) {
  mount();
}

// While a reply is set, the onboard route returns it before any validation or change to devices_.
void FakeRegistration::setOnboardReply(std::optional<Reply> reply) {
  std::lock_guard lock(mu_);
  onboardReply_ = std::move(reply);
}

void FakeRegistration::setVerifyReply(std::optional<Reply> reply) {
  std::lock_guard lock(mu_);
  verifyReply_ = std::move(reply);
}

void FakeRegistration::setRevokeReply(std::optional<Reply> reply) {
  std::lock_guard lock(mu_);
  revokeReply_ = std::move(reply);
}

// Replaces any earlier token stored for the same id.
void FakeRegistration::addDevice(const std::string& deviceUUID, const std::string& token) {
  registerSecret(token);
  std::lock_guard lock(mu_);
  devices_[deviceUUID] = token;
}

std::optional<std::string> FakeRegistration::tokenOf(const std::string& deviceUUID) const {
  std::lock_guard lock(mu_);
  auto it = devices_.find(deviceUUID);
  if (it == devices_.end()) return std::nullopt;
  return it->second;
}

// An empty token is never accepted, even if some device was added with an empty token.
bool FakeRegistration::acceptsToken(const std::string& token) const {
  std::lock_guard lock(mu_);
  for (const auto& [id, t] : devices_)
    if (!token.empty() && t == token) return true;
  return false;
}

void FakeRegistration::mount() {
  server_->on("POST", "/api/v1/devices/onboard",
              [this](const httplib::Request& req, httplib::Response& res) { onboard(req, res); });
  // The lock is released before authorize(), which locks mu_ itself. Holding the non-recursive
  // std::mutex across that call would deadlock.
  server_->on("GET", "/api/v1/devices/([^/]+)/verify",
              [this](const httplib::Request& req, httplib::Response& res) {
                {
                  std::lock_guard lock(mu_);
                  if (verifyReply_) return FakeServer::apply(*verifyReply_, res);
                }
                if (auto id = authorize(req, res))
                  answer(res, 200, {{"status", "active"}, {"device_uuid", *id}});
              });
  server_->on("DELETE", "/api/v1/devices/([^/]+)",
              [this](const httplib::Request& req, httplib::Response& res) {
                {
                  std::lock_guard lock(mu_);
                  if (revokeReply_) return FakeServer::apply(*revokeReply_, res);
                }
                // The device is erased only after authorization, so a second DELETE for the same
                // id answers 404.
                if (auto id = authorize(req, res)) {
                  std::lock_guard lock(mu_);
                  devices_.erase(*id);
                  answer(res, 200, {{"message", "device revoked"}});
                }
              });
}

void FakeRegistration::onboard(const httplib::Request& req, httplib::Response& res) {
  {
    std::lock_guard lock(mu_);
    if (onboardReply_) return FakeServer::apply(*onboardReply_, res);
  }
  // Parsing without exceptions turns malformed JSON into a discarded value. That value is not an
  // object, so it falls into the first 400.
  OJson body = OJson::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object() || !body.contains("device_uuid") || !body["device_uuid"].is_string() ||
      body["device_uuid"].get<std::string>().empty())
    return answer(res, 400, {{"error", "device_uuid is required"}});
  // The body must contain a non-empty object here; its contents are never inspected.
  if (!body.contains("user_identifier") || !body["user_identifier"].is_object() ||
      body["user_identifier"].empty())
    return answer(res, 400, {{"error", "user_identifier is required"}});

  const std::string id = body["device_uuid"].get<std::string>();
  std::string token;
  {
    std::lock_guard lock(mu_);
    // The duplicate check and the insert share one lock, so two concurrent onboards of the same id
    // cannot both get 201.
    if (devices_.count(id)) return answer(res, 409, {{"error", "device already onboarded"}});
    // A fixed options_.token is handed to every onboarded device alike.
    token = options_.token.empty() ? randomToken() : options_.token;
    devices_[id] = token;
    registerSecret(token);
  }
  const std::string gitea = options_.giteaURL.empty() ? server_->url() : options_.giteaURL;
  answer(res, 201,
         {{"device_uuid", id},
          {"token", token},
          {"gitea_url", gitea},
          {"repo_owner", options_.owner},
          {"repo_name", options_.repo},
          {"config_url", gitea + "/" + options_.owner + "/" + options_.repo +
                             "/src/branch/main/devices/" + id},
          {"created_at", rfc3339Now()}});
}

// The id is the route's first capture. An unknown id answers 404 before the header is looked at.
// For stored token "abc", the header must be exactly "token abc", with that prefix and a single
// space.
std::optional<std::string> FakeRegistration::authorize(const httplib::Request& req,
                                                       httplib::Response& res) {
  const std::string id = req.matches[1];
  std::string auth = req.get_header_value("Authorization");
  std::lock_guard lock(mu_);
  auto it = devices_.find(id);
  if (it == devices_.end()) {
    answer(res, 404, {{"error", "device not found"}});
    return std::nullopt;
  }
  if (auth != "token " + it->second) {
    answer(res, 401, {{"error", "invalid token"}});
    return std::nullopt;
  }
  return id;
}

}  // namespace korvane::test
