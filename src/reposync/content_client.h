// The repository content client: authenticated GETs against the Gitea content API, and the
// folder listing record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/config.h"
#include "platform/error.h"
#include "platform/http.h"

namespace korvane {

struct GiteaFileItem {
  std::string Name;      // "name"
  std::string Type;      // "type": "file", "dir", or another kind that is never followed
  std::string Path;      // "path"
  std::int64_t Size = 0; // "size"

  bool operator==(const GiteaFileItem&) const = default;
};

// GET url with "Authorization: token <token>" and "Accept: application/json". Status 200 is
// the only success and gives the whole body; any other status gives
// "request failed with status %d: %s"; transport errors are passed on unwrapped.
Result<std::string> makeGiteaRequest(HttpClient& http, const std::string& url,
                                     const std::string& token);

// A listing body: a JSON array of objects. Anything else is an error.
// Keys are matched regardless of letter case (an exact match wins), null reads as absent,
// unknown members are ignored, a kept member of the wrong type is an error.
Result<std::vector<GiteaFileItem>> parseListing(std::string_view body);

// The two halves of parseListing, for the tests that hold one against the other.
// scanListing reads a listing in one pass without building a document, and gives nothing
// back for any text it does not take whole (errors, other letter case of the kept keys);
// parseListingDocument decodes the whole document and is the reference for every rule.
std::optional<std::vector<GiteaFileItem>> scanListing(std::string_view body);
Result<std::vector<GiteaFileItem>> parseListingDocument(std::string_view body);

// Percent-escapes each segment of a repository path, keeping the "/" between segments, so that
// names with "#", "?", "%" or blanks reach the right file.
std::string escapePath(std::string_view path);

// Base URL pieces of every repository request.
struct RepoCoordinates {
  std::string baseURL;   // the device record's gitea_url
  std::string owner;
  std::string repo;
  std::string deviceID;
  std::string token;
};

// The coordinates of the repository that a device record names.
RepoCoordinates repoCoordinates(const Config& record);

// "<base>/api/v1/repos/<owner>/<repo>/<kind>/devices/<device>/<escaped rest>", kind = "raw"
// or "contents"; `rest` may be empty (no trailing "/"). Owner, repository and device are
// escaped as single segments; `rest` segment by segment, keeping its "/".
std::string repoURL(const RepoCoordinates& c, std::string_view kind, std::string_view rest);

namespace appconfig {

// The app configuration sync's name for the same request.
inline Result<std::string> makeAuthenticatedRequest(HttpClient& http, const std::string& url,
                                                    const std::string& token) {
  return makeGiteaRequest(http, url, token);
}

}  // namespace appconfig

}  // namespace korvane
