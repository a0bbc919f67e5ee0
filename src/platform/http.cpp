// HttpClient over libcurl, loaded with dlopen on the first exchange.
//
// Redirects are followed here rather than by libcurl: each hop is one transfer on the same
// easy handle (so the connection stays alive), and between hops this code decides the next
// method and drops the credentials when the redirect leaves the origin (scheme, host, port).
// libcurl only strips custom "Authorization" headers on such redirects since 7.58/7.83, and
// the library found at run time on a device may be older than the headers we build against.

#define CURL_DISABLE_TYPECHECK 1
#define CURL_DISABLE_DEPRECATION 1
#include "platform/http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "dev"
#endif

namespace korvane {

namespace {

// ---- URLs ----

struct URLParts {
  std::string scheme;    // lowercase
  std::string userinfo;  // as written, "" when absent
  std::string host;      // lowercase, brackets of an IPv6 literal kept
  std::string port;      // "" when absent
  size_t authorityBegin = 0;
  size_t authorityEnd = 0;
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Splits an absolute URL; on failure `why` says what is wrong.
std::optional<URLParts> splitURL(std::string_view url, std::string& why) {
  for (size_t i = 0; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c <= 0x20 || c == 0x7f) {
      why = c == ' ' ? "invalid character \" \" in URL" : "invalid control character in URL";
      return std::nullopt;
    }
    if (c == '%' && (i + 2 >= url.size() || !isHex(url[i + 1]) || !isHex(url[i + 2]))) {
      why = "invalid URL escape \"" + std::string(url.substr(i, 3)) + "\"";
      return std::nullopt;
    }
  }
  URLParts p;
  size_t sep = url.find("://");
  bool schemeOK = sep != std::string_view::npos && sep > 0 &&
                  std::isalpha(static_cast<unsigned char>(url[0]));
  for (size_t i = 1; schemeOK && i < sep; ++i) {
    char c = url[i];
    schemeOK = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  }
  if (!schemeOK) {
    why = "missing protocol scheme";
    return std::nullopt;
  }
  p.scheme = lower(url.substr(0, sep));
  p.authorityBegin = sep + 3;
  p.authorityEnd = url.find_first_of("/?#", p.authorityBegin);
  if (p.authorityEnd == std::string_view::npos) p.authorityEnd = url.size();
  std::string_view authority = url.substr(p.authorityBegin, p.authorityEnd - p.authorityBegin);
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    p.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority, port;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      why = "missing ']' in host";
      return std::nullopt;
    }
    host = authority.substr(0, close + 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') {
      why = "invalid port \"" + std::string(rest) + "\" after host";
      return std::nullopt;
    }
    if (!rest.empty()) port = rest.substr(1);
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  bool portOK = port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) {
                  return std::isdigit(static_cast<unsigned char>(c)) != 0;
                });
  if (!portOK || (!port.empty() && std::stol(std::string(port)) > 65535)) {
    why = "invalid port \":" + std::string(port) + "\" after host";
    return std::nullopt;
  }
  if (host.empty() && (p.scheme == "http" || p.scheme == "https")) {
    why = "missing host";
    return std::nullopt;
  }
  p.host = lower(host);
  p.port = std::string(port);
  return p;
}

// The URL as it may be shown: a password in it replaced by "xxxxx".
std::string redactURL(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::string(url);
  size_t begin = sep + 3;
  size_t end = url.find_first_of("/?#", begin);
  if (end == std::string_view::npos) end = url.size();
  size_t at = url.substr(begin, end - begin).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  size_t colon = url.substr(begin, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, begin + colon + 1)) + "xxxxx" + std::string(url.substr(begin + at));
}

// scheme://host:port with the scheme's default port filled in.
std::string originOf(std::string_view url) {
  std::string why;
  auto p = splitURL(url, why);
  if (!p) return "";
  std::string port = p->port;
  if (port.empty()) port = p->scheme == "https" ? "443" : p->scheme == "http" ? "80" : "";
  return p->scheme + "://" + p->host + ":" + port;
}

// "GET" -> "Get": how operations are named in errors.
std::string operationName(std::string_view method) {
  std::string out = lower(method);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

std::string operation(const HttpRequest& req) {
  return operationName(req.method) + " \"" + redactURL(req.url) + "\"";
}

bool equalFold(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// ---- libcurl, loaded at run time ----

struct CurlApi {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

constexpr const char* kCurlLibrary = "libcurl.so.4";

// Loads libcurl once per process. It is never unloaded.
Result<const CurlApi*> loadCurl() {
  static std::once_flag once;
  static CurlApi api;
  static std::string loadError;
  std::call_once(once, [] {
    void* lib = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* why = ::dlerror();
      loadError = std::string("cannot load ") + kCurlLibrary + ": " + (why ? why : "unknown error");
      return;
    }
    bool ok = true;
    auto resolve = [&](auto& fn, const char* name) {
      void* sym = ::dlsym(lib, name);
      if (sym == nullptr && ok) {
        ok = false;
        loadError = std::string("cannot load ") + kCurlLibrary + ": missing " + name;
      }
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
    };
    resolve(api.global_init, "curl_global_init");
    resolve(api.easy_init, "curl_easy_init");
    resolve(api.easy_setopt, "curl_easy_setopt");
    resolve(api.easy_perform, "curl_easy_perform");
    resolve(api.easy_getinfo, "curl_easy_getinfo");
    resolve(api.easy_cleanup, "curl_easy_cleanup");
    resolve(api.easy_reset, "curl_easy_reset");
    resolve(api.easy_strerror, "curl_easy_strerror");
    resolve(api.slist_append, "curl_slist_append");
    resolve(api.slist_free_all, "curl_slist_free_all");
    if (!ok) return;
    if (CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
      loadError = std::string("cannot initialise libcurl: ") + api.easy_strerror(rc);
  });
  if (!loadError.empty()) return fail(loadError);
  return &api;
}

// Only http and https are ever spoken, whatever the library could do: a "file:" URL must
// never read a local file, neither as the first URL nor as a redirect.
Status checkScheme(const HttpRequest& req) {
  std::string scheme = lower(std::string_view(req.url).substr(0, req.url.find("://")));
  if (scheme == "http" || scheme == "https") return {};
  return fail(operation(req) + ": unsupported protocol scheme \"" + scheme + "\"");
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Status checkURL(std::string_view url) {
  std::string why;
  if (!splitURL(url, why)) return fail("parse \"" + redactURL(url) + "\": " + why);
  return {};
}

struct HttpClient::Impl {
  const CurlApi* api = nullptr;
  CURL* handle = nullptr;

  ~Impl() {
    if (handle != nullptr) api->easy_cleanup(handle);
  }

  struct Hop {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string location;  // absolute URL of a redirect, "" when none
    std::string reason;    // set when code != CURLE_OK
  };

  struct Sink {
    std::string* body;
    const CurlApi* api;
    CURL* handle;
    bool tooLarge = false;
  };

  static size_t onData(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    if (sink->body->size() + n > kMaxBodyBytes) {
      sink->tooLarge = true;
      return 0;  // makes libcurl stop with a write error
    }
    // A body grown by doubling holds up to three times its size at the last step (old and new
    // buffer): a large listing would cost that much memory at its peak. Take the announced
    // length, when there is one, in one allocation.
    if (sink->body->empty()) {
      curl_off_t length = -1;
      if (sink->api->easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
              CURLE_OK &&
          length > 0)
        sink->body->reserve(static_cast<size_t>(std::min<curl_off_t>(length, kMaxBodyBytes)));
    }
    sink->body->append(data, n);
    return n;
  }

  void setProtocols(CURLoption strOption, CURLoption maskOption) {
    // The _STR options exist from 7.85; older libraries only know the bit masks.
    if (api->easy_setopt(handle, strOption, "http,https") == CURLE_UNKNOWN_OPTION)
      api->easy_setopt(handle, maskOption, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  }

  Hop perform(const HttpRequest& req, std::chrono::milliseconds remaining) {
    Hop hop;
    Sink sink{&hop.body, api, handle};
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : req.headers)
      headers = api->slist_append(headers, (value.empty() ? name + ";" : name + ": " + value).c_str());
    headers = api->slist_append(headers, "Expect:");  // no "100-continue" round trip

    api->easy_reset(handle);
    auto set = [this](CURLoption opt, auto value) { api->easy_setopt(handle, opt, value); };
    set(CURLOPT_URL, req.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, remaining.count())));
    set(CURLOPT_FOLLOWLOCATION, 0L);
    setProtocols(CURLOPT_PROTOCOLS_STR, CURLOPT_PROTOCOLS);
    setProtocols(CURLOPT_REDIR_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) set(CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) set(CURLOPT_CAPATH, dir);
    set(CURLOPT_ACCEPT_ENCODING, "");
    set(CURLOPT_USERAGENT, "korvanectl/" KORVANE_VERSION);
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
    set(CURLOPT_WRITEFUNCTION, &Impl::onData);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
    set(CURLOPT_ERRORBUFFER, errbuf);
    if (req.method == "GET") {
      set(CURLOPT_HTTPGET, 1L);
    } else if (req.method == "HEAD") {
      set(CURLOPT_NOBODY, 1L);
    } else {
      if (req.method != "POST") set(CURLOPT_CUSTOMREQUEST, req.method.c_str());
      if (!req.body.empty() || req.method == "POST" || req.method == "PUT") {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        set(CURLOPT_POSTFIELDS, req.body.data());
      }
    }

    hop.code = api->easy_perform(handle);
    api->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &hop.status);
    if (hop.code == CURLE_OK) {
      char* location = nullptr;
      if (api->easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        hop.location = location;
    } else if (sink.tooLarge || hop.code == CURLE_FILESIZE_EXCEEDED) {
      hop.reason = "answer body larger than " + std::to_string(kMaxBodyBytes) + " bytes";
    } else {
      hop.reason = errbuf[0] != '\0' ? errbuf : api->easy_strerror(hop.code);
    }
    api->easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    api->slist_free_all(headers);
    return hop;
  }
};

HttpClient::HttpClient(std::chrono::milliseconds timeout) : timeout_(timeout) {}
HttpClient::~HttpClient() = default;

Result<HttpResponse> HttpClient::send(const HttpRequest& request) {
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  if (auto st = checkURL(request.url); !st) return std::unexpected(st.error());
  if (auto st = checkScheme(request); !st) return std::unexpected(st.error());
  if (!impl_) {
    auto api = loadCurl();
    if (!api) return fail(operation(request) + ": " + api.error().message);
    auto impl = std::make_unique<Impl>();
    impl->api = *api;
    impl->handle = impl->api->easy_init();
    if (impl->handle == nullptr) return fail(operation(request) + ": cannot create a libcurl handle");
    impl_ = std::move(impl);
  }

  constexpr int kMaxRedirects = 10;
  HttpRequest current = request;
  for (int redirects = 0;; ++redirects) {
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    Impl::Hop hop = impl_->perform(current, remaining);
    const bool followed = hop.code == CURLE_OK && isRedirect(hop.status) && !hop.location.empty();
    if (hop.code != CURLE_OK) {
      Error err(operation(current) + ": " + hop.reason);
      // Status line and headers of the final answer arrived: hand on what was read.
      if (hop.status > 0 && !isRedirect(hop.status))
        return HttpResponse{hop.status, std::move(hop.body), std::move(err)};
      return std::unexpected(std::move(err));
    }
    if (!followed) return HttpResponse{hop.status, std::move(hop.body), std::nullopt};
    if (redirects == kMaxRedirects)
      return fail(operation(current) + ": stopped after " + std::to_string(kMaxRedirects) +
                  " redirects");

    // The next hop, as browsers and libcurl do it: 303 turns into GET, and so do 301/302 after
    // a POST; 307/308 repeat the request as it was.
    if ((hop.status == 303 && current.method != "HEAD") ||
        ((hop.status == 301 || hop.status == 302) && current.method == "POST")) {
      current.method = "GET";
      current.body.clear();
      std::erase_if(current.headers, [](const auto& h) {
        return equalFold(h.first, "Content-Type") || equalFold(h.first, "Content-Length");
      });
    }
    if (originOf(hop.location) != originOf(current.url)) {
      std::erase_if(current.headers, [](const auto& h) {
        return equalFold(h.first, "Authorization") || equalFold(h.first, "Cookie");
      });
    }
    current.url = std::move(hop.location);
    if (auto st = checkURL(current.url); !st) return std::unexpected(st.error());
    if (auto st = checkScheme(current); !st) return std::unexpected(st.error());
  }
}

}  // namespace korvane
