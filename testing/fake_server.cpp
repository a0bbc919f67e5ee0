/*
 * Implements FakeServer on top of httplib. Every route added with on() is wrapped, so handle()
 * logs the request, records the client address and port, calls the observer, and then applies a
 * stall, a path fault or the route's own handler, in that order. The log, peers, faults, stall,
 * observer and release generation are shared between test code and the server's threads, and mu_
 * guards them; cv_ wakes stalled requests on releaseStalls() or stop(). The file also provides
 * test helpers: a URL nothing listens on, hex encoding, and a gzip builder that needs no
 * compression.
 */
#include "testing/fake_server.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "testing/emulator.h"

namespace korvane::test {

namespace {

// Compares with std::equal over both ranges, so names of different lengths never match. For
// example, "Content-Type" matches "content-type".
bool equalFold(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// httplib adds these to every request it parses; they are not what the client sent.
bool isServerAddedHeader(std::string_view name) {
  for (std::string_view n : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"})
    if (name == n) return true;
  return false;
}

// OpenSSL's use_certificate and use_PrivateKey take their own references, so the parsed objects
// are freed here whether or not setup succeeded. The OpenSSL free functions ignore null.
bool loadPem(SSL_CTX& ctx, const TlsMaterial& tls) {
  BIO* certBio = BIO_new_mem_buf(tls.serverCertPem.data(), static_cast<int>(tls.serverCertPem.size()));
  BIO* keyBio = BIO_new_mem_buf(tls.serverKeyPem.data(), static_cast<int>(tls.serverKeyPem.size()));
  X509* cert = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
  EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
  bool ok = cert && key && SSL_CTX_use_certificate(&ctx, cert) == 1 &&
            SSL_CTX_use_PrivateKey(&ctx, key) == 1 && SSL_CTX_check_private_key(&ctx) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(certBio);
  BIO_free(keyBio);
  // TLS 1.2 is set as the minimum even when loading failed; the result is reported only through
  // `ok`.
  SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
  return ok;
}

}  // namespace

// Returns the first match in `headers` order; a repeated header's later values are reachable only
// through `headers`.
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (equalFold(k, name)) return v;
  return "";
}

bool RecordedRequest::hasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return equalFold(h.first, name); });
}

std::vector<std::string> RecordedRequest::headerNames() const {
  std::vector<std::string> names;
  for (const auto& h : headers) {
    std::string n = h.first;
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.push_back(n);
  }
  return names;
}

// The callback lets httplib configure its own SSL_CTX with the chosen material. If that setup, or
// socket setup, fails, is_valid() is false and the process aborts.
FakeServer::FakeServer(Scheme scheme, const TlsMaterial* tls) : scheme_(scheme) {
  if (scheme == Scheme::Https) {
    const TlsMaterial& material = tls ? *tls : testTls();
    server_ = std::make_unique<httplib::SSLServer>(
        [&material](SSL_CTX& ctx) { return loadPem(ctx, material); });
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) {
    std::fprintf(stderr, "FakeServer: cannot set up the server\n");
    std::abort();
  }
  // The high keep-alive limit lets one client connection carry many requests, so connectionCount()
  // reflects how the client reuses connections.
  server_->set_keep_alive_max_count(100000);
  server_->set_tcp_nodelay(true);
  // How long the server waits for each flight of the TLS handshake and for each read (5 s
  // by default). Under an emulator on a busy machine the client can take longer than that to
  // check the certificate; the server would then close a connection whose handshake the
  // client goes on to finish, and curl reports "getpeername() failed with errno 107" on it.
  server_->set_read_timeout(5 * emulatorTimeScale(), 0);
}

FakeServer::~FakeServer() { stop(); }

// Every route is wrapped, so requests pass through handle() for logging, stalls and faults before
// the caller's handler runs. An unsupported method aborts.
void FakeServer::on(const std::string& method, const std::string& pattern, Handler handler) {
  auto wrapped = [this, h = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    handle(h, req, res);
  };
  if (method == "GET") server_->Get(pattern, wrapped);
  else if (method == "POST") server_->Post(pattern, wrapped);
  else if (method == "PUT") server_->Put(pattern, wrapped);
  else if (method == "PATCH") server_->Patch(pattern, wrapped);
  else if (method == "DELETE") server_->Delete(pattern, wrapped);
  else if (method == "OPTIONS") server_->Options(pattern, wrapped);
  else {
    std::fprintf(stderr, "FakeServer: unsupported method %s\n", method.c_str());
    std::abort();
  }
}

void FakeServer::start(int port, const std::string& host) {
  // Whatever no route claims is logged and answered 404.
  auto notFound = [](const httplib::Request&, httplib::Response& res) {
    FakeServer::apply(Reply{404, R"({"message":"not found"})"}, res);
  };
  // These catch-all routes are registered after every earlier on() call. httplib tries routes in
  // order, so they only take paths no earlier route matched.
  for (const char* m : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) on(m, ".*", notFound);

  host_ = host;
  if (port == 0) {
    // bind_to_any_port returns the chosen port or -1. bind_to_port returns a bool, which is mapped
    // to the port or -1 so a single check covers both.
    port_ = server_->bind_to_any_port(host);
  } else {
    port_ = server_->bind_to_port(host, port) ? port : -1;
  }
  if (port_ <= 0) {
    std::fprintf(stderr, "FakeServer: cannot listen on %s:%d\n", host.c_str(), port);
    std::abort();
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only works on a running server: do not hand it out before it runs.
  while (!server_->is_running()) std::this_thread::yield();
  started_ = true;
}

// Stalled handlers are woken first. Otherwise server_->stop() and the join would wait on handler
// threads blocked in cv_. Because of started_, a second call from the destructor skips the
// shutdown. stopping_ stays set, so later stalls do not block.
void FakeServer::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (started_) {
    server_->stop();
    thread_.join();
    started_ = false;
  }
}

// Before start() this gives port 0.
std::string FakeServer::url() const {
  return std::string(scheme_ == Scheme::Https ? "https" : "http") + "://" + host_ + ":" +
         std::to_string(port_);
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard lock(mu_);
  return log_;
}

// Peers are cleared together with the log, so connectionCount() counts again from zero.
void FakeServer::clearRequests() {
  std::lock_guard lock(mu_);
  log_.clear();
  peers_.clear();
}

size_t FakeServer::connectionCount() const {
  std::lock_guard lock(mu_);
  return peers_.size();
}

// Replaces any fault set earlier for the same path.
void FakeServer::setFault(const std::string& path, Reply reply) {
  std::lock_guard lock(mu_);
  faults_[path] = std::move(reply);
}

void FakeServer::clearFaults() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

void FakeServer::setStall(Stall stall) {
  std::lock_guard lock(mu_);
  stall_ = stall;
}

void FakeServer::releaseStalls() {
  {
    std::lock_guard lock(mu_);
    ++releaseGeneration_;
  }
  cv_.notify_all();
}

void FakeServer::setObserver(std::function<void(const RecordedRequest&)> observer) {
  std::lock_guard lock(mu_);
  observer_ = std::move(observer);
}

// Captures the current generation and sleeps until it changes or stopping_ is set; the predicate
// absorbs spurious wakeups. For example, a request waiting at generation 3 wakes when
// releaseStalls() makes it 4. A request that arrives afterwards captures 4 and waits for the next
// release.
void FakeServer::waitForRelease(std::unique_lock<std::mutex>& lock) {
  unsigned long generation = releaseGeneration_;
  cv_.wait(lock, [&] { return stopping_ || releaseGeneration_ != generation; });
}

// Static, so route code such as FakeRegistration's can write canned answers without a FakeServer
// instance.
void FakeServer::apply(const Reply& reply, httplib::Response& res) {
  res.status = reply.status;
  for (const auto& [k, v] : reply.headers) res.set_header(k, v);
  // These answers have no body by definition; sending one anyway would corrupt the next
  // answer on a kept-alive connection.
  if (reply.status == 204 || reply.status == 304) return;
  res.set_content(reply.body, reply.contentType);
}

void FakeServer::handle(const Handler& handler, const httplib::Request& req,
                        httplib::Response& res) {
  // The record is built before the lock is taken; only the shared log and peers need mu_.
  RecordedRequest rec;
  rec.method = req.method;
  rec.path = req.path;
  rec.target = req.target;
  for (const auto& [k, v] : req.headers)
    if (!isServerAddedHeader(k)) rec.headers.emplace_back(k, v);
  rec.body = req.body;
  rec.remotePort = req.remote_port;

  std::unique_lock lock(mu_);
  log_.push_back(rec);
  peers_.emplace(req.remote_addr, req.remote_port);
  // The observer runs while mu_ is held, so it cannot call members of this server that lock mu_.
  if (observer_) observer_(rec);
  if (stall_ == Stall::BeforeHeaders) {
    waitForRelease(lock);
    // After release, the held request gets a 503 instead of the route's answer.
    return apply(Reply{503, "stalled"}, res);
  }
  if (stall_ == Stall::InBody) {
    unsigned long generation = releaseGeneration_;
    res.status = 200;
    // The provider writes 7 bytes and then blocks until the generation captured at arrival changes
    // or the server stops. Returning false then ends the response without finishing the chunked
    // body.
    res.set_chunked_content_provider(
        "application/octet-stream", [this, generation](size_t, httplib::DataSink& sink) {
          sink.write("partial", 7);
          std::unique_lock l(mu_);
          cv_.wait(l, [&] { return stopping_ || releaseGeneration_ != generation; });
          return false;  // the body never completes
        });
    return;
  }
  // Faults are checked after stalls and match the exact decoded path for any method, so a fault
  // replaces even a route's answer.
  if (auto it = faults_.find(req.path); it != faults_.end()) return apply(it->second, res);
  // The lock is released before the handler, because route handlers may call back into this server
  // or take their own locks.
  lock.unlock();
  handler(req, res);
}

namespace {

std::uint32_t crc32(std::string_view data) {
  // The 256-entry table is built once, on first use; static initialization of a local is
  // thread-safe.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Lowest byte first. For example, v = 0x1234 with 2 bytes gives 0x34, 0x12.
void putLE(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// The local server is stopped by its destructor on return, so the port in the URL was just in use
// and has since been released.
std::string unreachableURL() {
  FakeServer gone;
  gone.start();
  return gone.url();
}

std::string toHex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // High nibble first. For example, byte 0xA7 gives "a7".
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string gzipStored(std::string_view data) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  size_t pos = 0;
  // A do-while, so empty data still produces one final block of length 0. For 70000 bytes, the
  // blocks are 65535 and 4465 bytes, and only the second carries the last-block flag.
  do {
    size_t n = std::min<size_t>(data.size() - pos, 65535);
    bool last = pos + n == data.size();
    out.push_back(last ? '\x01' : '\x00');
    putLE(out, static_cast<std::uint32_t>(n), 2);
    // Each block length is followed by its ones' complement in 16 bits. For n = 4465, that is
    // 61070.
    putLE(out, static_cast<std::uint32_t>(~n & 0xFFFF), 2);
    out.append(data.substr(pos, n));
    pos += n;
  } while (pos < data.size());
  putLE(out, crc32(data), 4);
  // The trailer stores the size only as its low 32 bits.
  putLE(out, static_cast<std::uint32_t>(data.size()), 4);
  return out;
}

}  // namespace korvane::test
