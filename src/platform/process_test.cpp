#include "platform/process.h"

#include <gtest/gtest.h>

#include <csignal>

namespace korvane {
namespace {

ProcessSpec shell(const std::string& script, OutputMode out, OutputMode err) {
  ProcessSpec spec;
  spec.argv = {"sh", "-c", script};
  spec.stdoutMode = out;
  spec.stderrMode = err;
  return spec;
}

TEST(Process, CapturesStdoutAndStderrSeparately) {
  auto r = runProcess(shell("printf out; printf err >&2; exit 3", OutputMode::Capture,
                            OutputMode::Capture));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->exitCode, 3);
  EXPECT_EQ(r->signal, 0);
  EXPECT_FALSE(r->success());
  EXPECT_EQ(r->describeEnd(), "exit status 3");
}

TEST(Process, MergesStderrIntoStdoutInWriteOrder) {
  auto r = runProcess(shell("echo one; echo two >&2; echo three", OutputMode::Capture,
                            OutputMode::ToStdout));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "one\ntwo\nthree\n");
  EXPECT_EQ(r->err, "");
  EXPECT_TRUE(r->success());
}

TEST(Process, DiscardsOutputAndReadsNullStdin) {
  // stdin is /dev/null: cat ends at once and prints nothing.
  auto r = runProcess(shell("cat; echo gone; echo gone >&2", OutputMode::Discard,
                            OutputMode::Discard));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "");
  EXPECT_EQ(r->err, "");
  EXPECT_EQ(r->exitCode, 0);
  auto c = runProcess(shell("cat", OutputMode::Capture, OutputMode::Capture));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->out, "");
}

TEST(Process, LargeOutputOnBothPipesDoesNotDeadlock) {
  // Each stream far exceeds a pipe buffer; stderr is written first.
  auto r = runProcess(shell("head -c 300000 /dev/zero >&2; head -c 300000 /dev/zero",
                            OutputMode::Capture, OutputMode::Capture));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out.size(), 300000u);
  EXPECT_EQ(r->err.size(), 300000u);
}

TEST(Process, ReportsTerminatingSignal) {
  auto r = runProcess(shell("kill -KILL $$", OutputMode::Discard, OutputMode::Discard));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->signal, SIGKILL);
  EXPECT_EQ(r->exitCode, -1);
  EXPECT_EQ(r->describeEnd(), "signal: killed");
  auto t = runProcess(shell("kill -TERM $$", OutputMode::Discard, OutputMode::Discard));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->describeEnd(), "signal: terminated");
  auto s = runProcess(shell("kill -SEGV $$", OutputMode::Discard, OutputMode::Discard));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->describeEnd(), "signal: segmentation fault");
}

TEST(Process, StartFailures) {
  ProcessSpec spec;
  spec.argv = {"korvane-no-such-program-xyz", "a"};
  auto r = runProcess(spec);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "exec: \"korvane-no-such-program-xyz\": executable file not found in $PATH");

  spec.argv = {"/nonexistent/dir/prog"};
  r = runProcess(spec);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().isNotFound());
  EXPECT_EQ(r.error().message, "exec: \"/nonexistent/dir/prog\": no such file or directory");

  spec.argv = {"/usr"};  // exists, not an executable file
  r = runProcess(spec);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "exec: \"/usr\": permission denied");

  spec.argv = {};
  EXPECT_FALSE(runProcess(spec));
}

TEST(Process, ArgumentsAreNotInterpretedByAShell) {
  ProcessSpec spec;
  spec.argv = {"printf", "%s|", "a b", "$HOME", "*", "'q'"};
  spec.stdoutMode = OutputMode::Capture;
  auto r = runProcess(spec);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "a b|$HOME|*|'q'|");
}

TEST(Process, EnvironmentAndWorkingFolder) {
  ProcessSpec spec = shell("pwd; echo \"[$FOO][$HOME]\"", OutputMode::Capture,
                           OutputMode::Capture);
  spec.env = std::vector<std::string>{"FOO=bar", "PATH=/usr/bin:/bin"};
  spec.workDir = "/usr";
  auto r = runProcess(spec);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->out, "/usr\n[bar][]\n");

  spec.workDir = "/nonexistent-dir-xyz";
  auto bad = runProcess(spec);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "chdir /nonexistent-dir-xyz: no such file or directory");
}

}  // namespace
}  // namespace korvane
