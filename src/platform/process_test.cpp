/*
 * Runs real child programs through runProcess and checks the results byte for byte, mostly sh -c
 * scripts built by the shell helper. The tests cover the three output modes, standard input from
 * /dev/null, exit codes and terminating signals with their describeEnd text, and start failures
 * with their exact messages. They also cover program lookup along PATH, literal argument passing,
 * and the env and workDir fields. They need sh, printf, head, cat and /usr on the host.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <csignal>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace korvane {
namespace {

// Only three argv entries reach runProcess; sh itself reads the shell syntax, and env and workDir
// stay unset.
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
  // The expected text interleaves the streams as they were written; joining two separate captures
  // afterwards would give "one\nthree\ntwo\n".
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

// Reading one pipe to its end before the other would stall here: the child blocks on the full
// stderr pipe and never writes stdout.
TEST(Process, LargeOutputOnBothPipesDoesNotDeadlock) {
  // Each stream far exceeds a pipe buffer; stderr is written first.
  auto r = runProcess(shell("head -c 300000 /dev/zero >&2; head -c 300000 /dev/zero",
                            OutputMode::Capture, OutputMode::Capture));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out.size(), 300000u);
  EXPECT_EQ(r->err.size(), 300000u);
}

TEST(Process, ReportsTerminatingSignal) {
  // In sh -c, $$ is the shell itself, so the child ends by the signal and exitCode stays -1.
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

  // /usr exists but is a folder, so it is refused rather than reported missing.
  spec.argv = {"/usr"};  // exists, not an executable file
  r = runProcess(spec);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "exec: \"/usr\": permission denied");

  spec.argv = {};
  EXPECT_FALSE(runProcess(spec));
}

// The program is looked up before anything is started, the way execvp looks: each PATH folder in
// order, a file without execute permission (or a folder) passed over, an empty entry standing
// for the child's working folder, and a name with "/" taken relative to that folder.
TEST(Process, FindsTheProgramAsExecvpDoes) {
  test::TempDir d;
  d.write("a/prog", "#!/bin/sh\necho a\n", 0644);
  d.write("b/prog", "#!/bin/sh\necho b\n", 0755);
  d.write("b/sub/x", "");
  d.write("work/here", "#!/bin/sh\necho here\n", 0755);
  struct Case {
    std::string path, program, workDir, out, error;
  };
  // For example, row one passes over a/prog (mode 0644) and runs b/prog; row three finds a folder
  // named sub; row five reaches work/here through the empty entry between the two colons.
  const std::vector<Case> cases = {
      {d.file("a") + ":" + d.file("b"), "prog", "", "b\n", ""},
      {d.file("a"), "prog", "", "", "exec: \"prog\": permission denied"},
      {d.file("b"), "sub", "", "", "exec: \"sub\": permission denied"},
      {d.file("b"), "here", "", "", "exec: \"here\": executable file not found in $PATH"},
      {d.file("b") + "::/usr/bin", "here", d.file("work"), "here\n", ""},
      {"", "./here", d.file("work"), "here\n", ""},
      {"", "./prog", d.file("a"), "", "exec: \"./prog\": permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("PATH=" + c.path + " program " + c.program + " in " + c.workDir);
    // Lookup follows this process's PATH here, because spec.env is unset.
    test::ScopedEnv path("PATH", c.path);
    ProcessSpec spec;
    spec.argv = {c.program};
    spec.workDir = c.workDir;
    spec.stdoutMode = OutputMode::Capture;
    auto r = runProcess(spec);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->out, c.out);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

TEST(Process, ArgumentsAreNotInterpretedByAShell) {
  ProcessSpec spec;
  // printf repeats its format for each argument; a shell would have split "a b", expanded $HOME
  // and *, and removed the single quotes.
  spec.argv = {"printf", "%s|", "a b", "$HOME", "*", "'q'"};
  spec.stdoutMode = OutputMode::Capture;
  auto r = runProcess(spec);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "a b|$HOME|*|'q'|");
}

TEST(Process, EnvironmentAndWorkingFolder) {
  ProcessSpec spec = shell("pwd; echo \"[$FOO][$HOME]\"", OutputMode::Capture,
                           OutputMode::Capture);
  // The list replaces the whole environment, so HOME is unset in the child and prints as "[]".
  spec.env = std::vector<std::string>{"FOO=bar", "PATH=/usr/bin:/bin"};
  spec.workDir = "/usr";
  auto r = runProcess(spec);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->out, "/usr\n[bar][]\n");

  // A missing working folder is a start failure, not a nonzero exit.
  spec.workDir = "/nonexistent-dir-xyz";
  auto bad = runProcess(spec);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "chdir /nonexistent-dir-xyz: no such file or directory");
}

}  // namespace
}  // namespace korvane
