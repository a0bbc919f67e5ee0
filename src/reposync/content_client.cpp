#include "reposync/content_client.h"

#include <array>
#include <charconv>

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

// One pass over a listing that keeps the four members of each entry and skips the rest
// (urls, links, shas: most of the bytes). It takes only the plain, well-formed case: valid
// JSON, an array of objects or nulls, each member it keeps with the right type (or null) and
// spelled in lower case. On anything else it gives up and parseListingDocument decides, so
// errors, case-insensitive keys and every other rule stay where they are. It must never
// accept a text that the document parser rejects, nor read a value differently.
class ListingScanner {
  // Bytes that stand for themselves inside a string: printable ASCII but '"' and '\\'.
  static constexpr auto kPlainInString = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
  }();

 public:
  explicit ListingScanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool run(std::vector<GiteaFileItem>& items) {
    skipSpace();
    if (!take('[')) return false;
    skipSpace();
    if (!take(']')) {
      for (;;) {
        GiteaFileItem item;
        if (!entry(item)) return false;
        items.push_back(std::move(item));
        skipSpace();
        if (take(']')) break;
        if (!take(',')) return false;
        skipSpace();
      }
    }
    skipSpace();
    return p_ == end_;
  }

 private:
  enum Field { kName, kType, kPath, kSize, kOther, kOtherCase };

  // The member a key names: only an exact spelling is kept here; a key that matches one of
  // the four in another letter case sends the listing to the document parser.
  static Field fieldOf(std::string_view key) {
    static constexpr std::string_view kFields[] = {"name", "type", "path", "size"};
    if (key.size() != 4) return kOther;
    char lower[4];
    for (int i = 0; i < 4; ++i) {
      const char c = key[i];
      lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (int f = 0; f < 4; ++f) {
      if (std::string_view(lower, 4) != kFields[f]) continue;
      return key == kFields[f] ? static_cast<Field>(f) : kOtherCase;
    }
    return kOther;
  }

  bool entry(GiteaFileItem& item) {
    if (word("null")) return true;  // a null entry reads as an empty one
    if (!take('{')) return false;
    skipSpace();
    if (take('}')) return true;
    for (;;) {
      std::string_view key;
      if (!string(&key)) return false;
      const Field field = fieldOf(key);
      if (field == kOtherCase) return false;
      skipSpace();
      if (!take(':')) return false;
      skipSpace();
      switch (field) {
        case kName: if (!text(item.Name)) return false; break;
        case kType: if (!text(item.Type)) return false; break;
        case kPath: if (!text(item.Path)) return false; break;
        case kSize: if (!integer(item.Size)) return false; break;
        default: if (!skipValue()) return false;
      }
      skipSpace();
      if (take('}')) return true;
      if (!take(',')) return false;
      skipSpace();
    }
  }

  // A kept string member; null leaves the default (a repeated key: the last one counts).
  bool text(std::string& out) {
    if (word("null")) {
      out.clear();
      return true;
    }
    std::string_view value;
    if (!string(&value)) return false;
    out.assign(value);
    return true;
  }

  bool integer(std::int64_t& out) {
    if (word("null")) {
      out = 0;
      return true;
    }
    std::string_view token;
    bool integral = false;
    if (!number(token, integral) || !integral) return false;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
    return ec == std::errc() && end == token.data() + token.size();
  }

  // Any value, containers included, without keeping it; nesting is tracked on a stack of
  // closing brackets rather than by recursion.
  bool skipValue() {
    closers_.clear();
    for (;;) {
      if (take('{')) {
        skipSpace();
        if (!take('}')) {
          closers_.push_back('}');
          if (!memberKey()) return false;
          continue;
        }
      } else if (take('[')) {
        skipSpace();
        if (!take(']')) {
          closers_.push_back(']');
          continue;
        }
      } else if (!scalar()) {
        return false;
      }
      // After a value: close what ends here, or go on to the next element or member.
      for (;;) {
        if (closers_.empty()) return true;
        skipSpace();
        if (take(closers_.back())) {
          closers_.pop_back();
          continue;
        }
        if (!take(',')) return false;
        skipSpace();
        if (closers_.back() == '}' && !memberKey()) return false;
        break;
      }
    }
  }

  bool memberKey() {
    if (!string(nullptr)) return false;
    skipSpace();
    if (!take(':')) return false;
    skipSpace();
    return true;
  }

  bool scalar() {
    if (p_ == end_) return false;
    switch (*p_) {
      case '"': return string(nullptr);
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: {
        std::string_view token;
        bool integral = false;
        if (!number(token, integral)) return false;
        // The document parser rejects a number that overflows a double; let it judge any
        // number that is not plainly in range.
        return belowDoubleRange(token);
      }
    }
  }

  // Whether a number token (of the grammar below) is certainly below 10^308, so a finite
  // double: zero, or its first significant digit at a decimal place under 308. Decided on the
  // digits alone (no conversion, which would also pull the floating-point environment in).
  static bool belowDoubleRange(std::string_view token) {
    std::size_t i = token[0] == '-' ? 1 : 0;
    long place = 0;      // decimal place of the first significant digit, before the exponent
    bool found = false;
    long intDigits = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i, ++intDigits) {
      if (!found && token[i] != '0') {
        found = true;
        place = -intDigits;  // completed below, once the integer part's length is known
      }
    }
    if (found) place += intDigits - 1;
    if (i < token.size() && token[i] == '.') {
      for (long k = 1; ++i < token.size() && token[i] >= '0' && token[i] <= '9'; ++k) {
        if (!found && token[i] != '0') {
          found = true;
          place = -k;
        }
      }
    }
    if (!found) return true;  // zero, whatever its exponent
    long exponent = 0;
    if (i < token.size()) {  // [eE][+-]?digits
      ++i;
      const bool negative = token[i] == '-';
      if (token[i] == '-' || token[i] == '+') ++i;
      for (; i < token.size(); ++i) {
        exponent = exponent * 10 + (token[i] - '0');
        if (exponent > 100000) break;  // far outside the range either way
      }
      if (negative) exponent = -exponent;
    }
    return place + exponent < 308;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool number(std::string_view& token, bool& integral) {
    const char* start = p_;
    take('-');
    if (take('0')) {
    } else if (p_ != end_ && *p_ >= '1' && *p_ <= '9') {
      digits();
    } else {
      return false;
    }
    integral = true;
    if (take('.')) {
      integral = false;
      if (!digits()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      integral = false;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    token = std::string_view(start, p_ - start);
    return true;
  }

  bool digits() {
    const char* start = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ != start;
  }

  // A string at p_. With `out`, its decoded text: a view of the input when it holds no
  // escape, else of buf_ (valid until the next string). Control characters, malformed
  // escapes, lone surrogates and ill-formed UTF-8 are refused, as the document parser does.
  bool string(std::string_view* out) {
    if (!take('"')) return false;
    const char* start = p_;
    bool escaped = false;
    if (out) buf_.clear();
    for (;;) {
      // Most of a listing is plain ASCII inside strings: step over it first.
      const char* plain = p_;
      while (p_ != end_ && kPlainInString[static_cast<unsigned char>(*p_)]) ++p_;
      if (out && escaped) buf_.append(plain, p_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (out && !escaped) buf_.assign(start, p_);
        escaped = true;
        if (!escape(out != nullptr)) return false;
        continue;
      }
      const char* from = p_;
      if (!utf8()) return false;
      if (out && escaped) buf_.append(from, p_);
    }
    if (out) *out = escaped ? std::string_view(buf_) : std::string_view(start, p_ - start);
    ++p_;
    return true;
  }

  bool escape(bool keep) {
    ++p_;  // the backslash
    if (p_ == end_) return false;
    char plain;
    switch (*p_++) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          std::uint32_t low = 0;
          if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (keep) appendUtf8(cp);
        return true;
      }
      default: return false;
    }
    if (keep) buf_.push_back(plain);
    return true;
  }

  bool hex4(std::uint32_t& cp) {
    if (end_ - p_ < 4) return false;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      int v;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      else return false;
      cp = cp << 4 | static_cast<std::uint32_t>(v);
    }
    return true;
  }

  void appendUtf8(std::uint32_t cp) {
    if (cp < 0x80) {
      buf_.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      buf_.push_back(static_cast<char>(0xC0 | cp >> 6));
      buf_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      buf_.push_back(static_cast<char>(0xE0 | cp >> 12));
      buf_.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      buf_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      buf_.push_back(static_cast<char>(0xF0 | cp >> 18));
      buf_.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
      buf_.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      buf_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // One well-formed UTF-8 sequence of two to four bytes (no overlong forms, no surrogates,
  // nothing above U+10FFFF).
  bool utf8() {
    const auto lead = static_cast<unsigned char>(*p_);
    int more;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (end_ - p_ <= more) return false;
    ++p_;
    for (int i = 0; i < more; ++i, lo = 0x80, hi = 0xBF) {
      const auto c = static_cast<unsigned char>(*p_++);
      if (c < lo || c > hi) return false;
    }
    return true;
  }

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool word(std::string_view w) {
    if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w)
      return false;
    p_ += w.size();
    return true;
  }

  const char* p_;
  const char* end_;
  std::string buf_;       // decoded text of the last string that held escapes
  std::string closers_;   // skipValue's open containers
};

}  // namespace

std::optional<std::vector<GiteaFileItem>> scanListing(std::string_view body) {
  std::vector<GiteaFileItem> items;
  if (!ListingScanner(body).run(items)) return std::nullopt;
  return items;
}

Result<std::vector<GiteaFileItem>> parseListing(std::string_view body) {
  if (auto items = scanListing(body)) return std::move(*items);
  return parseListingDocument(body);
}

Result<std::vector<GiteaFileItem>> parseListingDocument(std::string_view body) {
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
