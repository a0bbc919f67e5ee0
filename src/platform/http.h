// The program's one HTTP client. One instance serves every request of a process so that a
// connection is kept alive across a whole run. This is the only place that knows libcurl.
//
// Behaviour: overall time limit per exchange (connect, TLS, redirects and body); redirects
// followed (at most 10), http and https only (first request and every redirect); certificates
// always verified (SSL_CERT_FILE / SSL_CERT_DIR honoured); proxies from the environment;
// compressed answers decoded; a User-Agent naming korvanectl and its version. An
// "Authorization" header is never sent to another host after a redirect, and no header value
// ever appears in an error text.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace korvane {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent when non-empty or when method is POST/PUT
};

struct HttpResponse {
  long status = 0;
  std::string body;
  // Set when the status line and headers arrived but the body could not be read whole (time
  // limit, reset, truncation, size limit). `body` then holds what was read.
  std::optional<Error> bodyError;
};

// Checks that `url` is an absolute URL the client can address: a scheme, "://", a host, an
// optional decimal port, no white space or control characters, well-formed "%XX" escapes.
// The error reads `parse "URL": reason` (a password in the URL shown as "xxxxx"). Whether the
// scheme is supported is left to send().
Status checkURL(std::string_view url);

class HttpClient {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{30000};
  // Largest answer body accepted; anything beyond stops the exchange with an error.
  static constexpr size_t kMaxBodyBytes = 64u << 20;

  explicit HttpClient(std::chrono::milliseconds timeout = kDefaultTimeout);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // One exchange. An error (unwrapped, in the client's words naming the operation and the
  // reason) when no answer arrived: bad URL, unsupported scheme, name lookup, connection, TLS,
  // time limit, too many redirects. Error texts read `Get "URL": reason` (the method as
  // Get/Post/Delete/..., the URL of the hop that failed, the reason in libcurl's words); a URL
  // that checkURL() refuses gives checkURL()'s error.
  //
  // libcurl is loaded (dlopen "libcurl.so.4") on the first call, so that commands that never
  // go on the network do not pay for loading it.
  Result<HttpResponse> send(const HttpRequest& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;  // created on first send
  std::chrono::milliseconds timeout_;
};

}  // namespace korvane
