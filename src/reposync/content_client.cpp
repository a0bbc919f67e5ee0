#include "reposync/content_client.h"

#include "platform/json.h"

namespace korvane {

Result<std::string> makeGiteaRequest(HttpClient& http, const std::string& url,
                                     const std::string& token) {
  HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.headers = {{"Authorization", "token " + token}, {"Accept", "application/json"}};

  auto response = http.send(request);
  if (!response) return std::unexpected(std::move(response.error()));

  if (response->status == 200) {
    // Never hand on part of a body: a digest over it would name content that does not exist.
    if (response->bodyError) return std::unexpected(std::move(*response->bodyError));
    return std::move(response->body);
  }
  // Whatever arrived of the body (a read failure is of no interest here) goes into the text.
  return fail("request failed with status " + std::to_string(response->status) + ": " +
              response->body);
}

namespace {

const char* kindOf(const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::null: return "null";
    case json::Value::value_t::object: return "object";
    case json::Value::value_t::array: return "array";
    case json::Value::value_t::string: return "string";
    case json::Value::value_t::boolean: return "bool";
    default: return "number";
  }
}

}  // namespace

Result<std::vector<GiteaFileItem>> parseListing(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return std::unexpected(std::move(doc.error()));
  if (!doc->is_array())
    return fail(std::string("json: cannot unmarshal ") + kindOf(*doc) +
                " into a folder listing (an array of objects)");

  std::vector<GiteaFileItem> items;
  items.reserve(doc->size());
  for (const auto& element : *doc) {
    GiteaFileItem item;
    if (element.is_null()) {  // an empty entry, as a null in an array decodes
      items.push_back(std::move(item));
      continue;
    }
    if (!element.is_object())
      return fail(std::string("json: cannot unmarshal ") + kindOf(element) +
                  " into a folder listing entry");
    if (auto s = json::getString(element, "name", item.Name); !s) return std::unexpected(s.error());
    if (auto s = json::getString(element, "type", item.Type); !s) return std::unexpected(s.error());
    if (auto s = json::getString(element, "path", item.Path); !s) return std::unexpected(s.error());
    if (auto s = json::getInt(element, "size", item.Size); !s) return std::unexpected(s.error());
    items.push_back(std::move(item));
  }
  return items;
}

namespace {

// Only the unreserved characters of RFC 3986 stay as they are inside a segment; every other
// byte is written %XX, which any server decodes back to the same name.
bool keepInSegment(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

void appendEscaped(std::string& out, std::string_view text, bool keepSlash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (keepInSegment(c) || (keepSlash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

}  // namespace

std::string escapePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  appendEscaped(out, path, /*keepSlash=*/true);
  return out;
}

std::string repoURL(const RepoCoordinates& c, std::string_view kind, std::string_view rest) {
  std::string url = c.baseURL;
  url += "/api/v1/repos/";
  // Owner, repository and device are single segments: a "/" inside one is escaped too.
  appendEscaped(url, c.owner, false);
  url += '/';
  appendEscaped(url, c.repo, false);
  url += '/';
  url += kind;
  url += "/devices/";
  appendEscaped(url, c.deviceID, false);
  if (!rest.empty()) {
    url += '/';
    appendEscaped(url, rest, true);
  }
  return url;
}

RepoCoordinates repoCoordinates(const Config& record) {
  return RepoCoordinates{record.GiteaURL, record.RepoOwner, record.RepoName, record.DeviceUUID,
                         record.Token};
}

}  // namespace korvane
