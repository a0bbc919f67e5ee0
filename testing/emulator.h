// Starting programs of the build's own architecture from tests. A cross build whose tests run
// under a user-mode emulator (qemu-user) cannot exec a target program directly unless the
// kernel has the emulator registered through binfmt_misc; tests that exec one (under strace, a
// server of ours) put the emulator in front with targetCommand. Elsewhere nothing changes.
#pragma once

#include <string>
#include <vector>

namespace korvane::test {

// The emulator's command words in a cross build tested under one; empty otherwise.
const std::vector<std::string>& targetEmulator();

// What a test's time limit is multiplied by: 4 under an emulator, where the test, its fake
// servers and the program all run several times slower; 1 otherwise. For limits that something
// must finish within.
int emulatorTimeScale();

// argv (a target program and its arguments) as a command this machine can exec.
std::vector<std::string> targetCommand(std::vector<std::string> argv);

}  // namespace korvane::test
