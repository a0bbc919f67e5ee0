#include "platform/text.h"

namespace korvane {

Rune decodeRune(std::string_view s) {
  // s must be non-empty; every caller in this file checks for that before calling.
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1, true};
  size_t need;
  char32_t cp;
  char32_t min;
  // The lead byte fixes the continuation count and the smallest code point that length may carry;
  // continuation bytes (0x80–0xBF) and 0xF8–0xFF fall to the invalid case.
  if ((b0 & 0xE0) == 0xC0) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {kBadRune, 1, false};
  }
  // A truncated sequence is invalid, e.g. "\xe2\x9c", which needs 3 bytes but has 2.
  if (s.size() <= need) return {kBadRune, 1, false};
  for (size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {kBadRune, 1, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below the 0x80 minimum), values past U+10FFFF and
  // UTF-16 surrogates; each failure has size 1 so callers resume at the next byte.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kBadRune, 1, false};
  return {cp, need + 1, true};
}

void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // For example, U+2713 gives E2 9C 93 through this three-byte branch.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

// Printable for quoting purposes: not a C0/C1 control, DEL, or one of the invisible format and
// separator characters.
bool isPrintable(char32_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c >= 0x80 && c <= 0x9F) return false;
  switch (c) {
    case 0xAD: case 0x2028: case 0x2029: case 0xFEFF: case 0x200B: case 0x200E: case 0x200F:
      return false;
    default:
      return c <= 0x10FFFF;
  }
}

void appendHex(std::string& out, const char* prefix, unsigned long v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  // Writes the most significant digit first, zero-padded: v=0x7 with 2 digits gives "07".
  for (int i = digits - 1; i >= 0; --i) out += kHex[(v >> (4 * i)) & 0xF];
}

void appendEscaped(std::string& out, char32_t c, char quoteChar) {
  // Only the active quote is escaped, so quoteRune('"') stays '"' while quote turns " into \".
  if (c == static_cast<char32_t>(quoteChar) || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
    return;
  }
  if (isPrintable(c)) {
    appendUTF8(out, c);
    return;
  }
  switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (c < 0x20 || c == 0x7F) {
    appendHex(out, "\\x", c, 2);
  } else if (c < 0x10000) {
    appendHex(out, "\\u", c, 4);
  } else {
    appendHex(out, "\\U", c, 8);
  }
}

// A word can stand in back quotes when it has no back quote, no control character but tab, and
// is valid UTF-8.
bool canBackquote(std::string_view s) {
  while (!s.empty()) {
    Rune r = decodeRune(s);
    if (!r.valid) return false;
    if (r.value == '`' || r.value == 0xFEFF) return false;
    if ((r.value < 0x20 && r.value != '\t') || r.value == 0x7F) return false;
    s.remove_prefix(r.size);
  }
  return true;
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    Rune r = decodeRune(s);
    if (!r.valid) {
      // An invalid byte is shown by its own value, e.g. 0xff as \xff, and the loop then advances
      // one byte.
      appendHex(out, "\\x", static_cast<unsigned char>(s[0]), 2);
    } else {
      appendEscaped(out, r.value, '"');
    }
    s.remove_prefix(r.size);
  }
  out += '"';
  return out;
}

std::string quoteRune(char32_t c) {
  std::string out = "'";
  appendEscaped(out, c, '\'');
  out += '\'';
  return out;
}

std::string quoteWords(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    if (canBackquote(words[i])) {
      out += '`';
      out += words[i];
      out += '`';
    } else {
      out += quote(words[i]);
    }
  }
  out += ']';
  return out;
}

size_t codePoints(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(decodeRune(s).size);
    ++n;
  }
  return n;
}

std::string padRight(std::string_view s, size_t width) {
  std::string out(s);
  size_t n = codePoints(s);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::vector<std::string> splitFields(std::string_view s) {
  std::vector<std::string> words;
  size_t i = 0;
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !isSpace(s[i])) ++i;
    if (i > start) words.emplace_back(s.substr(start, i - start));
  }
  return words;
}

}  // namespace korvane
