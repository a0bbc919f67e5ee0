// A fake registration API: the onboard, verify and revoke exchanges under "/api/v1/devices".
//
//   POST   /api/v1/devices/onboard      201 with device_uuid, token, gitea_url, repo_owner,
//                                       repo_name, config_url, created_at; 409 when the
//                                       device is registered already; 400 for a body without
//                                       device_uuid or user_identifier
//   GET    /api/v1/devices/{id}/verify  200 {"status":"active",...} for the device's token,
//                                       401 for another token, 404 for an unknown device
//   DELETE /api/v1/devices/{id}          200 and the device is forgotten; 401/404 as above
//
// Any of the three can be given a fixed answer instead (setOnboardReply, ...), and the
// FakeServer underneath has stalls and per-path faults.
//
//   FakeRegistration reg({.giteaURL = gitea.url()});   // own server, started at once
//   ... run "korvanectl onboard --api-url" reg.url() ...
//   reg.server().requests()[0].body
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "testing/fake_server.h"

namespace korvane::test {

class FakeRegistration {
 public:
  struct Options {
    std::string giteaURL;              // "" = the URL of the server this runs on
    std::string owner = "korvane";
    std::string repo = "devices";
    std::string token;                 // issued at onboarding; "" = a fresh random one each time
    FakeServer::Scheme scheme = FakeServer::Scheme::Http;
  };

  FakeRegistration() : FakeRegistration(Options{}) {}
  explicit FakeRegistration(Options options);        // own server, started at once
  FakeRegistration(FakeServer& server, Options options);  // mounts only; caller starts

  // Fixed answers for every exchange of one kind (nullopt: back to the behaviour above).
  void setOnboardReply(std::optional<Reply> reply);
  void setVerifyReply(std::optional<Reply> reply);
  void setRevokeReply(std::optional<Reply> reply);

  // Registered devices.
  void addDevice(const std::string& deviceUUID, const std::string& token);
  std::optional<std::string> tokenOf(const std::string& deviceUUID) const;
  // True when `token` belongs to a registered device.
  bool acceptsToken(const std::string& token) const;

  FakeServer& server() { return *server_; }
  std::string url() const { return server_->url(); }

 private:
  void mount();
  void onboard(const httplib::Request& req, httplib::Response& res);
  // The device's id when the request carries its token; otherwise answers 401/404 itself.
  std::optional<std::string> authorize(const httplib::Request& req, httplib::Response& res);

  Options options_;
  std::unique_ptr<FakeServer> ownServer_;
  FakeServer* server_;
  mutable std::mutex mu_;
  std::optional<Reply> onboardReply_, verifyReply_, revokeReply_;
  std::map<std::string, std::string> devices_;  // id -> token
};

}  // namespace korvane::test
