// The program's one JSON encoder and its decoding helpers.
//
// Encoding rules: members in the order they are written (records: declared order; maps: the
// caller writes keys in ascending byte order), two-space indent with `"key": value` when
// pretty, no white space at all when compact, no trailing newline; "<", ">", "&" escaped as
// \u003c \u003e \u0026, U+2028/U+2029 as \u2028 \u2029, invalid UTF-8 replaced by U+FFFD.
// An object or array with no members is written "{}" / "[]".
//
// Decoding: nlohmann::json is the document model; member() finds a key regardless of letter
// case (an exact match wins) and treats null as absent; the typed getters reject a member of
// the wrong type.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace korvane::json {

using Value = nlohmann::json;

// JSON string literal (with the quotes) under the program's escaping rules.
std::string quote(std::string_view s);

class Writer {
 public:
  explicit Writer(bool pretty = true) : pretty_(pretty) {}

  Writer& beginObject();
  Writer& endObject();
  Writer& beginArray();
  Writer& endArray();
  Writer& key(std::string_view k);  // inside an object, before each value
  Writer& string(std::string_view s);
  Writer& boolean(bool b);
  Writer& integer(std::int64_t n);
  Writer& null();

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void beforeValue();
  Writer& close(char bracket);
  void newline();
  struct Level {
    bool object;
    bool empty = true;
  };
  std::string out_;
  std::vector<Level> stack_;
  bool pretty_;
  bool afterKey_ = false;
};

// Parses one whole JSON document; anything but white space after it is an error.
Result<Value> parse(std::string_view text);

// Parses the first JSON value of the text and ignores whatever follows it.
Result<Value> parseFirst(std::string_view text);

// The member of `obj` named `key` regardless of letter case (exact match preferred), or
// nullptr when absent or null. `obj` must be an object.
const Value* member(const Value& obj, std::string_view key);

// Typed reads of an optional member: absent/null leaves `out` unchanged and succeeds; a
// member of another type fails with e.g. "json: cannot unmarshal number into field token of
// type string".
Status getString(const Value& obj, std::string_view key, std::string& out);
Status getInt(const Value& obj, std::string_view key, std::int64_t& out);
Status getBool(const Value& obj, std::string_view key, bool& out);
// For members where absent/null is distinct from the empty text.
Status getString(const Value& obj, std::string_view key, std::optional<std::string>& out);

// A nested object or array member: nullptr when absent or null, an error for another type
// ("json: cannot unmarshal string into field apps of type array").
Result<const Value*> getObject(const Value& obj, std::string_view key);
Result<const Value*> getArray(const Value& obj, std::string_view key);

// A whole document that should hold one record: an object or null succeeds (null reads as an
// empty record); anything else fails with "json: cannot unmarshal array into <what>".
Status checkObject(const Value& doc, std::string_view what);

// The kind of a value as the error texts name it: "object", "array", "string", "number",
// "bool", "null".
std::string_view typeName(const Value& v);

}  // namespace korvane::json
