/*
 * Finds the emulator command that a cross build's tests must run target programs under, splits it
 * once into words, and puts it in front of commands.
 */
#include "testing/emulator.h"

#include <sstream>

namespace korvane::test {

const std::vector<std::string>& targetEmulator() {
  // A function-local static is built once on first call, so every call returns the same vector.
  static const std::vector<std::string> words = [] {
    std::vector<std::string> out;
#ifdef KORVANE_TARGET_EMULATOR
    // The build's emulator command, its words joined by blanks (cmake/cross.cmake).
    std::istringstream in(KORVANE_TARGET_EMULATOR);
    for (std::string word; in >> word;) out.push_back(word);
#endif
    return out;
  }();
  return words;
}

int emulatorTimeScale() { return targetEmulator().empty() ? 1 : 4; }

std::vector<std::string> targetCommand(std::vector<std::string> argv) {
  // The emulator words go first: {"prog", "-v"} becomes the emulator's words followed by prog and
  // -v.
  argv.insert(argv.begin(), targetEmulator().begin(), targetEmulator().end());
  return argv;
}

}  // namespace korvane::test
