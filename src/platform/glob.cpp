#include "platform/glob.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace korvane {
namespace {

// A decoded character: a code point, or kRawByte + b for a byte that is not valid UTF-8 (so it
// can only ever equal the same raw byte).
constexpr std::uint32_t kRawByte = 0x110000;

// Decodes one character at s[i] and advances i. s[i] must exist.
std::uint32_t nextChar(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto raw = [&] { ++i; return kRawByte + b0; };
  if (b0 < 0x80) { ++i; return b0; }
  size_t len;
  std::uint32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; }
  else return raw();
  if (i + len > s.size()) return raw();
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return raw();
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return raw();
  i += len;
  return cp;
}

struct Token {
  enum Kind { Literal, AnyOne, AnyRun, Class } kind = Literal;
  std::uint32_t ch = 0;                                        // Literal
  bool negated = false;                                        // Class
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // Class, inclusive

  static Token of(Kind k, std::uint32_t ch = 0) {
    Token t;
    t.kind = k;
    t.ch = ch;
    return t;
  }
};

// One member character of a class: "\x" is x; an unescaped "-" or "]" cannot start a member.
std::optional<std::uint32_t> classChar(std::string_view p, size_t& i) {
  if (i >= p.size() || p[i] == '-' || p[i] == ']') return std::nullopt;
  if (p[i] == '\\' && ++i >= p.size()) return std::nullopt;
  return nextChar(p, i);
}

std::optional<std::vector<Token>> compile(std::string_view p) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '*') {
      ++i;
      if (out.empty() || out.back().kind != Token::AnyRun) out.push_back(Token::of(Token::AnyRun));
    } else if (c == '?') {
      ++i;
      out.push_back(Token::of(Token::AnyOne));
    } else if (c == '\\') {
      if (++i >= p.size()) return std::nullopt;
      out.push_back(Token::of(Token::Literal, nextChar(p, i)));
    } else if (c == '[') {
      Token t = Token::of(Token::Class);
      ++i;
      if (i < p.size() && p[i] == '^') { t.negated = true; ++i; }
      for (;;) {
        if (i < p.size() && p[i] == ']' && !t.ranges.empty()) { ++i; break; }
        auto lo = classChar(p, i);
        if (!lo) return std::nullopt;
        auto hi = lo;
        if (i < p.size() && p[i] == '-') {
          ++i;
          hi = classChar(p, i);
          if (!hi) return std::nullopt;
        }
        t.ranges.emplace_back(*lo, *hi);
      }
      out.push_back(std::move(t));
    } else {
      out.push_back(Token::of(Token::Literal, nextChar(p, i)));
    }
  }
  return out;
}

bool matchOne(const Token& t, std::uint32_t ch) {
  switch (t.kind) {
    case Token::Literal: return t.ch == ch;
    case Token::AnyOne: return true;
    case Token::Class: {
      bool in = false;
      for (auto [lo, hi] : t.ranges) in = in || (lo <= ch && ch <= hi);
      return in != t.negated;
    }
    case Token::AnyRun: break;
  }
  return false;
}

}  // namespace

bool globMatch(std::string_view pattern, std::string_view name) {
  const auto tokens = compile(pattern);
  if (!tokens) return false;
  std::vector<std::uint32_t> chars;
  for (size_t i = 0; i < name.size();) chars.push_back(nextChar(name, i));

  // Greedy walk that, on a mismatch, lets the most recent "*" swallow one more character.
  size_t t = 0, c = 0;
  std::optional<std::pair<size_t, size_t>> star;  // (token after the star, char it resumes at)
  while (c < chars.size()) {
    if (t < tokens->size() && (*tokens)[t].kind == Token::AnyRun) {
      star = {t + 1, c};
      ++t;
    } else if (t < tokens->size() && matchOne((*tokens)[t], chars[c])) {
      ++t;
      ++c;
    } else if (star) {
      t = star->first;
      c = ++star->second;
    } else {
      return false;
    }
  }
  while (t < tokens->size() && (*tokens)[t].kind == Token::AnyRun) ++t;
  return t == tokens->size();
}

}  // namespace korvane
