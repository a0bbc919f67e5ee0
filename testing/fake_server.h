// A small HTTP(S) server on loopback for tests and the dev server: routes, a log of every
// request it saw, the number of connections, and a few programmable faults. The fake
// registration API and the fake Gitea mount their routes on one of these.
//
//   FakeServer srv;                                    // plain HTTP; Scheme::Https for TLS
//   srv.on("GET", "/hello", [](const httplib::Request&, httplib::Response& res) {
//     res.set_content("hi", "text/plain");
//   });
//   srv.start();                                       // 127.0.0.1, port picked by the system
//   ... srv.url() ... srv.requests() ... srv.connectionCount() ...
//
// Routes are added before start(). A path with no route answers 404 (and is logged). The
// server stops (releasing any stalled request) when the object goes away.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testing/tls.h"

namespace korvane::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string path;    // decoded path, without the query
  std::string target;  // path and query as they came on the request line
  Headers headers;     // as received (names as sent; order is by name, case-insensitive)
  std::string body;
  int remotePort = 0;

  // First value of a header, name matched regardless of case; "" when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  // Names of all headers, lowercased, in the order of `headers`.
  std::vector<std::string> headerNames() const;
};

// A canned answer.
struct Reply {
  Reply(int status = 200, std::string body = "", std::string contentType = "application/json",
        Headers headers = {})
      : status(status), body(std::move(body)), contentType(std::move(contentType)),
        headers(std::move(headers)) {}
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  Headers headers;  // extra response headers, e.g. {"Location", url}
};

enum class Stall {
  None,
  BeforeHeaders,  // the request is read, then nothing is answered until released
  InBody,         // status line, headers and the first bytes of the body, then nothing
};

class FakeServer {
 public:
  enum class Scheme { Http, Https };
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Https serves the certificate of `tls` (default: testTls()).
  explicit FakeServer(Scheme scheme = Scheme::Http, const TlsMaterial* tls = nullptr);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Adds a route; `pattern` is a regular expression matched against the whole decoded path
  // (httplib's rules: captures in req.matches). Only before start().
  void on(const std::string& method, const std::string& pattern, Handler handler);

  // Binds host:port (port 0 = picked by the system) and serves on a background thread.
  // Aborts when the address cannot be bound.
  void start(int port = 0, const std::string& host = "127.0.0.1");
  // Stops serving (also done by the destructor). Stalled requests are released first.
  void stop();

  int port() const { return port_; }
  const std::string& host() const { return host_; }
  // "http://127.0.0.1:PORT" or "https://...", no trailing slash.
  std::string url() const;

  std::vector<RecordedRequest> requests() const;
  void clearRequests();
  // Number of distinct client connections seen (by client address and port).
  size_t connectionCount() const;

  // Faults. A fault on a path answers every request for that exact decoded path (any method)
  // with `reply` instead of the route.
  void setFault(const std::string& path, Reply reply);
  void clearFaults();
  // Applies to every request from now on until set back to Stall::None.
  void setStall(Stall stall);
  // Lets go of the requests held by a stall.
  void releaseStalls();

  // Called with every request as it arrives (before any stall), on the server's threads.
  void setObserver(std::function<void(const RecordedRequest&)> observer);

  // Writes `reply` into `res`.
  static void apply(const Reply& reply, httplib::Response& res);

 private:
  void handle(const Handler& handler, const httplib::Request& req, httplib::Response& res);
  void waitForRelease(std::unique_lock<std::mutex>& lock);

  Scheme scheme_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::string host_ = "127.0.0.1";
  int port_ = 0;
  bool started_ = false;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RecordedRequest> log_;
  std::set<std::pair<std::string, int>> peers_;
  std::map<std::string, Reply> faults_;
  Stall stall_ = Stall::None;
  std::function<void(const RecordedRequest&)> observer_;
  unsigned long releaseGeneration_ = 0;
  bool stopping_ = false;
};

// An http URL on 127.0.0.1 where nothing listens (a port that was just given back).
std::string unreachableURL();

// Bytes as lowercase hexadecimal digits.
std::string toHex(std::string_view bytes);

// The bytes of a gzip member holding `data` in stored (uncompressed) deflate blocks: a
// "Content-Encoding: gzip" body that needs no compression library to make.
std::string gzipStored(std::string_view data);

}  // namespace korvane::test
