#include "platform/json.h"

#include <cstdint>
#include <sstream>

namespace korvane::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Decodes one UTF-8 sequence at s[i]. Returns its length (1-4), or 0 when the bytes there are
// not a valid, shortest-form encoding of a scalar value (surrogates and values past U+10FFFF
// are invalid too). `cp` receives the code point of a valid sequence.
size_t decodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  // The cast to unsigned char makes the 0x80 comparisons and the bit masks work where char is
  // signed.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  size_t len;
  char32_t min;
  // ASCII returns at once with no continuation checks.
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xe0) == 0xc0) {
    // The mask keeps the lead byte's payload bits; min is the smallest code point that needs this
    // length, used below to reject overlong forms.
    len = 2, cp = b0 & 0x1f, min = 0x80;
  } else if ((b0 & 0xf0) == 0xe0) {
    len = 3, cp = b0 & 0x0f, min = 0x800;
  } else if ((b0 & 0xf8) == 0xf0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // Continuation bytes (10xxxxxx) and 0xf8-0xff cannot start a sequence.
    return 0;
  }
  // Checked before any continuation byte is read, so a sequence cut off at the end of s is
  // rejected; "\xc3" alone returns 0.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3f);
  }
  // Example: "\xc0\xaf" decodes to cp 0x2f, which is below min 0x80, so it is overlong and returns
  // 0; "\xed\xa0\x80" decodes to 0xd800, a surrogate.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

// Writes exactly four hex digits from the low 16 bits of v; the callers here only pass ASCII
// bytes, U+FFFD and U+2028/U+2029.
void appendUnicodeEscape(std::string& out, unsigned v) {
  out += "\\u";
  out += kHex[(v >> 12) & 0xf];
  out += kHex[(v >> 8) & 0xf];
  out += kHex[(v >> 4) & 0xf];
  out += kHex[v & 0xf];
}

// Parser messages carry a "[json.exception.parse_error.101] " tag that only says which
// exception class it was; the rest is the reason.
std::string reasonOf(const std::exception& e) {
  std::string_view msg = e.what();
  if (msg.starts_with("[json.exception.")) {
    if (auto end = msg.find("] "); end != std::string_view::npos) msg.remove_prefix(end + 2);
  }
  return std::string(msg);
}

// Only A-Z fold, so bytes 0x80 and above compare exactly and non-ASCII letters of different case
// never match.
bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

// Produces e.g. "json: cannot unmarshal number into field n of type string"; key is the name the
// caller asked for, not the spelling found in the document.
std::unexpected<Error> wrongType(const Value& v, std::string_view key, std::string_view type) {
  return fail("json: cannot unmarshal " + std::string(typeName(v)) + " into field " +
              std::string(key) + " of type " + std::string(type));
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  // A lower bound only, since escapes make the output longer.
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&': appendUnicodeEscape(out, c); break;
        default:
          if (c < 0x20) {
            appendUnicodeEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    char32_t cp;
    size_t len = decodeUtf8(s, i, cp);
    // Advancing one byte per failure yields one U+FFFD per bad byte: "\xe2\x82x" gives two
    // replacements, then the x.
    if (len == 0) {
      // Each byte that does not start a valid sequence becomes one replacement character.
      appendUnicodeEscape(out, 0xfffd);
      ++i;
    } else if (cp == 0x2028 || cp == 0x2029) {
      appendUnicodeEscape(out, cp);
      i += len;
    } else {
      // A valid sequence is copied byte for byte, not re-encoded.
      out.append(s.substr(i, len));
      i += len;
    }
  }
  out += '"';
  return out;
}

void Writer::newline() {
  if (!pretty_) return;
  out_ += '\n';
  // Two spaces per open container; callers call this after pushing a level for its members and
  // after popping for the closing bracket, so the bracket lines up with its parent.
  out_.append(2 * stack_.size(), ' ');
}

void Writer::beforeValue() {
  // A value right after key() stays on the key's line, because key() already wrote the comma and
  // newline.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // A top-level value gets no separator.
  if (stack_.empty()) return;
  Level& top = stack_.back();
  if (!top.empty) out_ += ',';
  top.empty = false;
  newline();
}

Writer& Writer::beginObject() {
  beforeValue();
  out_ += '{';
  // Level{true} marks an object; empty starts true and feeds both the comma logic and close().
  stack_.push_back({true});
  return *this;
}

Writer& Writer::close(char bracket) {
  // Read before the pop: an empty container closes on the same line, giving "{}" or "[]".
  bool empty = stack_.back().empty;
  stack_.pop_back();
  if (!empty) newline();
  out_ += bracket;
  return *this;
}

Writer& Writer::endObject() { return close('}'); }

Writer& Writer::beginArray() {
  beforeValue();
  out_ += '[';
  stack_.push_back({false});
  return *this;
}

Writer& Writer::endArray() { return close(']'); }

// key() writes the separators itself and then sets afterKey_, so each key inside an object must be
// followed by exactly one value call; stack_.back() requires an open container.
Writer& Writer::key(std::string_view k) {
  Level& top = stack_.back();
  if (!top.empty) out_ += ',';
  top.empty = false;
  newline();
  out_ += quote(k);
  out_ += pretty_ ? ": " : ":";
  afterKey_ = true;
  return *this;
}

Writer& Writer::string(std::string_view s) {
  beforeValue();
  out_ += quote(s);
  return *this;
}

Writer& Writer::boolean(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::integer(std::int64_t n) {
  beforeValue();
  out_ += std::to_string(n);
  return *this;
}

Writer& Writer::null() {
  beforeValue();
  out_ += "null";
  return *this;
}

Result<Value> parse(std::string_view text) {
  try {
    // Value::parse throws on malformed input and on trailing non-space text; reasonOf turns the
    // exception into the error reason.
    return Value::parse(text);
  } catch (const std::exception& e) {
    return fail(reasonOf(e));
  }
}

Result<Value> parseFirst(std::string_view text) {
  try {
    // Stream extraction parses without requiring the end of input after the value.
    std::istringstream in{std::string(text)};
    // operator>> reads one value and stops, leaving text after it such as a second object or a
    // comment unread.
    Value v;
    in >> v;
    return v;
  } catch (const std::exception& e) {
    return fail(reasonOf(e));
  }
}

std::string_view typeName(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::object: return "object";
    case Value::value_t::array: return "array";
    case Value::value_t::string: return "string";
    case Value::value_t::boolean: return "bool";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: return "number";
    // Other library types, such as binary or discarded, get a generic name.
    default: return "value";
  }
}

const Value* member(const Value& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const Value* found = nullptr;
  // An exact key wins even when its value is null, so in that case a folded match under another
  // spelling is never looked at.
  if (auto it = obj.find(key); it != obj.end()) {
    found = &*it;
  } else {
    // Takes the first folded match in the object's iteration order.
    for (auto it2 = obj.begin(); it2 != obj.end(); ++it2) {
      if (equalFoldAscii(it2.key(), key)) {
        found = &it2.value();
        break;
      }
    }
  }
  // A null member is reported as absent.
  if (found != nullptr && found->is_null()) return nullptr;
  return found;
}

Status checkObject(const Value& doc, std::string_view what) {
  // Null is accepted so that a document of "null" reads as an empty record.
  if (doc.is_object() || doc.is_null()) return {};
  return fail("json: cannot unmarshal " + std::string(typeName(doc)) + " into " +
              std::string(what));
}

Status getString(const Value& obj, std::string_view key, std::string& out) {
  const Value* v = member(obj, key);
  // Absent or null succeeds and leaves out untouched; a wrong type also leaves out untouched.
  if (v == nullptr) return {};
  if (!v->is_string()) return wrongType(*v, key, "string");
  out = v->get<std::string>();
  return {};
}

Status getString(const Value& obj, std::string_view key, std::optional<std::string>& out) {
  const Value* v = member(obj, key);
  if (v == nullptr) return {};
  if (!v->is_string()) return wrongType(*v, key, "string");
  // Unlike the plain overload, a present "" sets out to an engaged empty string, while absent or
  // null leaves it as it was.
  out = v->get<std::string>();
  return {};
}

Status getInt(const Value& obj, std::string_view key, std::int64_t& out) {
  const Value* v = member(obj, key);
  if (v == nullptr) return {};
  // nlohmann reports unsigned numbers as integers too, so the signed case has to exclude them.
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    out = v->get<std::int64_t>();
    return {};
  }
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    // Unsigned values up to INT64_MAX fit; 18446744073709551615 falls through to the number error.
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) {
      out = static_cast<std::int64_t>(u);
      return {};
    }
  }
  // Numbers that cannot be stored, such as floats or oversized unsigned values, get a message
  // naming the value from dump(), e.g. "number 1.5".
  if (v->is_number()) {
    return fail("json: cannot unmarshal number " + v->dump() + " into field " + std::string(key) +
                " of type int64");
  }
  return wrongType(*v, key, "int64");
}

Status getBool(const Value& obj, std::string_view key, bool& out) {
  const Value* v = member(obj, key);
  if (v == nullptr) return {};
  if (!v->is_boolean()) return wrongType(*v, key, "bool");
  out = v->get<bool>();
  return {};
}

Result<const Value*> getObject(const Value& obj, std::string_view key) {
  const Value* v = member(obj, key);
  // Absent or null gives a successful nullptr, so callers must check the pointer as well as the
  // Result.
  if (v != nullptr && !v->is_object()) return wrongType(*v, key, "object");
  return v;
}

Result<const Value*> getArray(const Value& obj, std::string_view key) {
  const Value* v = member(obj, key);
  if (v != nullptr && !v->is_array()) return wrongType(*v, key, "array");
  return v;
}

}  // namespace korvane::json
