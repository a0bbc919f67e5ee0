// One command-line flag of the command framework: boolean or text valued, long name,
// optional one-letter short name, help text and default.
#pragma once

#include <string>

namespace korvane::cli {

enum class FlagType { Bool, String };

struct Flag {
  std::string name;         // long name, without dashes
  char shorthand = 0;       // short name, 0 for none
  FlagType type = FlagType::String;
  std::string usage;        // help text
  std::string defValue;     // default as text ("false" / "true" for booleans)
  std::string value;        // current value as text
  std::string* target = nullptr;  // text flags only: receives every value
  bool changed = false;     // given on the command line
  bool hidden = false;

  bool isBool() const { return type == FlagType::Bool; }
  // The names as help and errors show them: "-f, --force" or "--dry-run".
  std::string displayNames() const {
    if (shorthand != 0) return std::string("-") + shorthand + ", --" + name;
    return "--" + name;
  }
};

// Boolean texts accepted on the command line: 1 0 t f T F true false TRUE FALSE True False.
// Returns false when `text` is none of them.
bool parseBoolText(const std::string& text, bool& out);

}  // namespace korvane::cli
