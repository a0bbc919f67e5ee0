// Crash consistency: a full sync killed with SIGKILL at random instants. After every kill each
// file the sync installs holds one version of the repository's content, whole (or is absent
// where that version has none); every state file and the device record still parse; and a
// normal sync afterwards completes and brings every file to the repository's content.
//
// The kill instants are spread over the length of a normal run, measured first. The repository
// stays at one version from the killed runs to the normal sync that must converge: the sync
// state records digests only at the end of a run, and the installed files are not compared
// with it, so a repository that goes back to the recorded version after a killed run is not
// re-applied (a known limit of that design, not checked here). The test is
// split into shards so that each stays well inside the per-test time limit; together they
// make kTotalKills kills (each shard also stops at its time budget and reports its count).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "appconfig/state_store.h"
#include "device/config.h"
#include "platform/json.h"
#include "reliability_fixture.h"
#include "reposync/sync_state.h"
#include "testing/emulator.h"

namespace korvane {
namespace {

constexpr int kShards = 10;
constexpr int kTotalKills = 1000;
constexpr int kKillsPerShard = kTotalKills / kShards;
constexpr auto kShardBudget = std::chrono::seconds(60);

// Under an emulator every sync runs several times slower, and a shard of the usual budget
// gets too few kills to prove much: there, two shards, each with four times the budget (and
// far fewer kills in all than kTotalKills).
int shardCount() { return test::targetEmulator().empty() ? kShards : 2; }
std::chrono::seconds shardBudget() { return kShardBudget * test::emulatorTimeScale(); }

std::string show(const std::optional<std::string>& c) {
  if (!c) return "(absent)";
  return std::to_string(c->size()) + " bytes starting " + json::quote(c->substr(0, 40));
}

class CrashConsistency : public rel::RepoFixture, public ::testing::WithParamInterface<int> {
 protected:
  // Starts a sync and kills it after `delay`. True when the kill ended it (false when it had
  // finished already; then it must have succeeded).
  bool killedSync(std::chrono::microseconds delay) {
    std::vector<std::string> envText;
    for (const auto& [k, v] : env()) envText.push_back(k + "=" + v);
    envText.push_back(std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));
    std::vector<char*> envp, argv;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = KORVANECTL_BIN, cmd = "sync";
    argv = {prog.data(), cmd.data(), nullptr};

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const std::string errFile = dir.file("sync-stderr");
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start korvanectl");

    // Not a wait for anything: this picks the instant of the kill.
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "an unkilled sync failed: " << contentOf(errFile).value_or("");
    return false;
  }

  // Every target holds the content of one version, whole; state files and record parse.
  void checkConsistent() {
    auto v1 = targets(1), v2 = targets(2);
    for (const auto& [path, one] : v1) {
      const auto& two = v2.at(path);
      auto now = contentOf(path);
      EXPECT_TRUE(now == one || now == two) << path << " holds " << show(now);
    }
    for (const char* app : {"apps/app1.conf", "apps/app2.json"}) {
      const std::string bak = dir.file(std::string(app) + ".bak");
      auto now = contentOf(bak);
      EXPECT_TRUE(!now || now == v1.at(dir.file(app)) || now == v2.at(dir.file(app)))
          << bak << " holds " << show(now);
    }
    checkStateFilesParse();
  }

  void checkStateFilesParse() {
    auto files = stateFiles();
    if (auto s = contentOf(files[0])) {
      EXPECT_TRUE(decodeSyncState(*s)) << files[0];
    }
    if (auto s = contentOf(files[1])) {
      EXPECT_TRUE(appconfig::decodeAppStates(*s)) << files[1];
    }
    if (auto s = contentOf(files[2])) {
      auto doc = json::parse(*s);
      EXPECT_TRUE(doc && doc->is_object()) << files[2];
    }
    auto record = contentOf(local() + "/device.json");
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, record_);
  }

  // A normal sync completes and every target then holds `version`'s content exactly.
  void checkConverges(int version) {
    auto r = run({"sync"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& [path, want] : targets(version))
      EXPECT_EQ(contentOf(path), want) << path << " after a normal sync of version " << version;
    checkStateFilesParse();
  }

  std::string record_;
};

TEST_P(CrashConsistency, KilledSyncsLeaveWholeFilesAndConverge) {
  const int shard = GetParam();
  writeRecord();
  record_ = *contentOf(local() + "/device.json");
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("shard " + std::to_string(shard) + ", seed " + std::to_string(seed));
  std::mt19937 rng(seed);

  // The length of a full run that changes every file: the span the kill instants fill.
  auto timed = [&](int version) {
    publish(version);
    auto start = std::chrono::steady_clock::now();
    checkConverges(version);
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
  };
  timed(1);
  const auto span = std::max(timed(2), timed(1));
  if (HasFatalFailure()) return;

  // Episodes: the repository is set to one version, syncs of it are killed a few times, then
  // a normal sync must bring the device to it.
  const auto started = std::chrono::steady_clock::now();
  int kills = 0, finished = 0, episodes = 0;
  std::uniform_int_distribution<long> instant(0, span.count() * 9 / 10);
  auto inBudget = [&] { return std::chrono::steady_clock::now() - started < shardBudget(); };
  while (kills < kKillsPerShard && inBudget() && !HasFailure()) {
    const int version = std::uniform_int_distribution<int>(1, 2)(rng);
    publish(version);
    // The budget also ends an episode early, so that a slow machine never runs far past it.
    for (int k = std::uniform_int_distribution<int>(1, 8)(rng); k > 0 && inBudget(); --k) {
      if (killedSync(std::chrono::microseconds(instant(rng)))) {
        ++kills;
        checkConsistent();
      } else {
        ++finished;
      }
    }
    checkConverges(version);
    ++episodes;
  }
  std::printf("crash shard %d: %d kill instants survived, %d runs finished first, %d converging syncs\n",
              shard, kills, finished, episodes);
  RecordProperty("kills", kills);
  // A shard that could not kill anything would prove nothing.
  EXPECT_GE(kills, 10);
}

INSTANTIATE_TEST_SUITE_P(Shards, CrashConsistency, ::testing::Range(0, shardCount()));

}  // namespace
}  // namespace korvane
