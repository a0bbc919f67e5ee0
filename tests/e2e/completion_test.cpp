// The completion scripts loaded into real shells: bash (with bash-completion), zsh (through a
// pseudo-terminal, pressing TAB) and fish. Each shell completes a series of command lines in
// one session; the answers come back as "=== <line>" sections of lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

#include "platform/process.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace korvane {
namespace {

using Sections = std::map<std::string, std::vector<std::string>>;

// Bash: loads bash-completion and the script, then for each line calls the function that the
// script registered for korvanectl, as bash does on TAB, and prints COMPREPLY.
constexpr const char* kBashDriver = R"(
source /usr/share/bash-completion/bash_completion || exit 2
source "$1" || exit 3
spec=$(complete -p korvanectl) || exit 4
fn=$(sed -E 's/.*-F ([^ ]+) .*/\1/' <<<"$spec")
shift
for line in "$@"; do
    printf '=== %s\n' "$line"
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMPREPLY=()
    "$fn" korvanectl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    if (( ${#COMPREPLY[@]} )); then printf '%s\n' "${COMPREPLY[@]}"; fi
done
)";

// Zsh: an interactive zsh on a pseudo-terminal with compinit and the script loaded; each
// line is typed followed by TAB. compadd is wrapped to record every match with its display
// text ("match|display") before it is really added.
constexpr const char* kZshDriver = R"(
zmodload zsh/zpty || exit 2
script=$1 outfile=$2
shift 2
zpty z zsh -f -i
zpty -w z "PS1='> '; autoload -Uz compinit; compinit -u -D"
zpty -w z "source ${(q)script}"
zpty -w z "zstyle ':completion:*' list-prompt ''; LISTMAX=10000"
zpty -w z 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a __hits __dscr
  builtin compadd -O __hits "$@"
  local i=${@[(i)-d]}
  (( i < $# )) && __dscr=("${(@P)${@[i+1]}}")
  local n
  if (( $#__hits )); then
    for n in {1..$#__hits}; do print -r -- "${__hits[n]}|${__dscr[n]}"; done
  else
    for n in "${__dscr[@]}"; do print -r -- "|$n"; done
  fi >> '"${(q)outfile}"'
  builtin compadd "$@"
}'
for line in "$@"; do
  zpty -w z "print -r -- ${(qq):-=== $line} >> ${(q)outfile}"
  zpty -w z "$line"$'\t'
  zpty -w z $'\C-u'"print ZPTY-\"\"DONE"
  zpty -r z out '*ZPTY-DONE*' || exit 3
done
zpty -d z
)";

// Fish: "complete -C" asks fish for the completions of a command line, as TAB does.
constexpr const char* kFishDriver = R"(
source $argv[1]; or exit 3
for line in $argv[2..-1]
    printf '=== %s\n' $line
    complete -C"$line"
end
)";

// Each test gets a fresh temporary home that serves as HOME, as the shells' working directory, and
// as the place for the scripts, drivers and zsh output file.
class CompletionShells : public ::testing::Test {
 protected:
  void SetUp() override {
    binDir_ = std::string(KORVANECTL_BIN);
    // Keeps only the directory part of the built binary's path; env() puts it first on PATH so the
    // shells find korvanectl by name when a completion script calls it back.
    binDir_ = binDir_.substr(0, binDir_.rfind('/'));
  }

  bool installed(const std::string& program) {
    // Asks sh whether `program` can be found on the test PATH, discarding all output. The result
    // is false both when the process cannot start and when it exits non-zero.
    auto r = runProcess(ProcessSpec{{"sh", "-c", "command -v " + program}, env(), "",
                                    OutputMode::Discard, OutputMode::Discard});
    return r && r->success();
  }

  std::vector<std::string> env() const {
    // PATH falls back to /usr/bin:/bin when unset. TERM and LANG are fixed so the shells do not
    // depend on the caller's terminal settings.
    const char* path = std::getenv("PATH");
    return {"PATH=" + binDir_ + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
            "HOME=" + home_.path(), "TERM=dumb", "LANG=C.UTF-8"};
  }

  // Writes "korvanectl completion <shell> [extra]" to a file and returns its path.
  std::string script(const std::string& shell, const std::string& extra = "") {
    // Any `extra` argument gives a "-nodesc" file name, so the variant with descriptions and the
    // one without can exist side by side; for example "bash-nodesc.script".
    std::vector<std::string> args{"completion", shell};
    if (!extra.empty()) args.push_back(extra);
    auto r = testing::runKorvanectl(args, {{"HOME", home_.path()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string name = shell + (extra.empty() ? "" : "-nodesc") + ".script";
    home_.write(name, r.out);
    return home_.file(name);
  }

  // The completion lines go after the driver's own arguments, matching the drivers, which shift
  // past their fixed arguments. An empty `outfile` reads answers from stdout; otherwise they are
  // read from that file in home_. A process that fails to start yields empty Sections.
  Sections run(std::vector<std::string> argv, const std::vector<std::string>& lines,
               const std::string& outfile = "") {
    argv.insert(argv.end(), lines.begin(), lines.end());
    auto r = runProcess(ProcessSpec{argv, env(), home_.path(), OutputMode::Capture,
                                    OutputMode::Capture});
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    if (!r) return {};
    EXPECT_EQ(r->exitCode, 0) << r->err;
    return parse(outfile.empty() ? r->out : home_.read(outfile));
  }

  // Each "=== " line opens a section named by the text after the marker. Indexing it right away
  // creates the section even when no lines follow, so a line with no completions maps to an empty
  // vector. Lines before the first header are dropped.
  static Sections parse(const std::string& text) {
    Sections s;
    std::string current;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("=== ", 0) == 0) {
        current = line.substr(4);
        s[current];
      } else if (!current.empty()) {
        s[current].push_back(line);
      }
    }
    return s;
  }

  // The first field of each line (before `sep`), sorted and without repeats.
  static std::vector<std::string> firsts(const std::vector<std::string>& lines, char sep) {
    // Examples: "status      (Show ...)" split on ' ' gives "status", and "list|List ..." split on
    // '|' gives "list". Trailing spaces are trimmed, and empty fields such as zsh "|display"
    // records are skipped. Sorting plus unique makes the order of the shell's answers irrelevant.
    std::vector<std::string> r;
    for (const auto& l : lines) {
      std::string f = l.substr(0, l.find(sep));
      while (!f.empty() && f.back() == ' ') f.pop_back();
      if (!f.empty()) r.push_back(f);
    }
    std::sort(r.begin(), r.end());
    r.erase(std::unique(r.begin(), r.end()), r.end());
    return r;
  }

  // True if `text` appears anywhere in any line.
  static bool mentions(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  std::string binDir_;
  test::TempDir home_;
};

using Words = std::vector<std::string>;

// Listed in sorted order, so it can be compared directly with the output of firsts() and with the
// plain bash answer.
const Words kRootCommands{"app",    "completion", "help", "onboard", "revoke",
                          "status", "sync",       "uuid", "verify"};

TEST_F(CompletionShells, Bash) {
  // The driver sources this exact bash-completion path, so the test is skipped unless that file is
  // readable.
  if (!installed("bash") || access("/usr/share/bash-completion/bash_completion", R_OK) != 0)
    GTEST_SKIP() << "bash with bash-completion is not installed (scripts/install-deps.sh)";
  std::string driver = home_.file("driver.bash");
  home_.write("driver.bash", kBashDriver);

  // A line ending in a space asks for the next word: the driver adds an empty current word for it.
  // Other lines complete the last word typed.
  const Words lines{"korvanectl ",
                    "korvanectl st",
                    "korvanectl s",
                    "korvanectl app ",
                    "korvanectl completion ",
                    "korvanectl status -",
                    "korvanectl onboard --e",
                    "korvanectl onboard -",
                    "korvanectl --local-path /x app s",
                    "korvanectl app sync --",
                    "korvanectl bogus "};
  // script() runs first and writes the completion script; the driver then takes its path as $1 and
  // the lines after it.
  auto s = run({"bash", "--norc", "--noprofile", driver, script("bash")}, lines);
  // Several choices are listed with their descriptions: "name   (description)".
  EXPECT_EQ(firsts(s["korvanectl "], ' '), kRootCommands);
  EXPECT_TRUE(mentions(s["korvanectl "], "status      (Show device onboarding and sync status)"));
  // One choice is inserted as it is.
  EXPECT_EQ(s["korvanectl st"], Words{"status"});
  // "s" matches both status and sync, so they are listed with descriptions rather than inserted.
  EXPECT_EQ(firsts(s["korvanectl s"], ' '), (Words{"status", "sync"}));
  EXPECT_EQ(firsts(s["korvanectl app "], ' '), (Words{"list", "sync"}));
  EXPECT_TRUE(mentions(s["korvanectl app "], "(List registered applications)"));
  EXPECT_EQ(firsts(s["korvanectl completion "], ' '), (Words{"bash", "fish", "powershell", "zsh"}));
  EXPECT_EQ(firsts(s["korvanectl status -"], ' '),
            (Words{"--help", "--json", "--local-path", "-h", "-j"}));
  EXPECT_TRUE(mentions(s["korvanectl status -"], "(Output in JSON format)"));
  EXPECT_EQ(s["korvanectl onboard --e"], Words{"--email"});
  EXPECT_EQ(firsts(s["korvanectl onboard -"], ' '),
            (Words{"--api-url", "--device-id", "--dry-run", "--email", "--force", "--gitea-url",
                   "--help", "--local-path", "--phone", "--user-id", "-a", "-d", "-e", "-f", "-g",
                   "-h", "-p", "-u"}));
  // A global flag with its value placed before the subcommand does not stop the subcommand from
  // completing.
  EXPECT_EQ(s["korvanectl --local-path /x app s"], Words{"sync"});
  EXPECT_EQ(firsts(s["korvanectl app sync --"], ' '),
            (Words{"--all", "--dry-run", "--force", "--help", "--local-path"}));
  // An unknown command produces no COMPREPLY; the section still exists, and it is empty.
  EXPECT_EQ(s["korvanectl bogus "], Words{});

  auto plain = run({"bash", "--norc", "--noprofile", driver,
                    script("bash", "--no-descriptions")},
                   {"korvanectl ", "korvanectl status -"});
  // Compared exactly, not through firsts(): without descriptions each reply is the bare name.
  EXPECT_EQ(plain["korvanectl "], kRootCommands);  // sorted names, nothing else
  // This is not sorted: the flags come in the order the program emits them, and the test checks
  // that order exactly.
  EXPECT_EQ(plain["korvanectl status -"], (Words{"--help", "-h", "--json", "-j", "--local-path"}));
}

TEST_F(CompletionShells, Zsh) {
  if (!installed("zsh")) GTEST_SKIP() << "zsh is not installed (scripts/install-deps.sh)";
  home_.write("driver.zsh", kZshDriver);
  const Words lines{"korvanectl ", "korvanectl st", "korvanectl app ", "korvanectl completion ",
                    "korvanectl status -", "korvanectl onboard --e", "korvanectl help a"};
  // The zsh driver's stdout carries the terminal traffic, so the answers are read from zsh.out,
  // where the headers and the compadd wrapper's records are appended.
  auto s = run({"zsh", "-f", home_.file("driver.zsh"), script("zsh"), home_.file("zsh.out")},
               lines, "zsh.out");
  // Records are "match|display", so the match is the field before '|'.
  EXPECT_EQ(firsts(s["korvanectl "], '|'), kRootCommands);
  // In zsh, descriptions appear in the display text after "-- ".
  EXPECT_TRUE(mentions(s["korvanectl "], "-- Show device onboarding and sync status"));
  EXPECT_EQ(firsts(s["korvanectl st"], '|'), Words{"status"});
  EXPECT_EQ(firsts(s["korvanectl app "], '|'), (Words{"list", "sync"}));
  EXPECT_TRUE(mentions(s["korvanectl app "], "-- Sync app configurations"));
  EXPECT_EQ(firsts(s["korvanectl completion "], '|'),
            (Words{"bash", "fish", "powershell", "zsh"}));
  EXPECT_EQ(firsts(s["korvanectl status -"], '|'),
            (Words{"--help", "--json", "--local-path", "-h", "-j"}));
  EXPECT_TRUE(mentions(s["korvanectl status -"], "-- Output in JSON format"));
  EXPECT_EQ(firsts(s["korvanectl onboard --e"], '|'), Words{"--email"});
  EXPECT_EQ(firsts(s["korvanectl help a"], '|'), Words{"app"});

  // The driver appends to zsh.out, and parse() appends to sections that already exist. Without
  // removing the file, the first run's answers for "korvanectl app " would be merged into the
  // second run's.
  std::remove(home_.file("zsh.out").c_str());
  auto plain = run({"zsh", "-f", home_.file("driver.zsh"), script("zsh", "--no-descriptions"),
                    home_.file("zsh.out")},
                   {"korvanectl app "}, "zsh.out");
  EXPECT_EQ(firsts(plain["korvanectl app "], '|'), (Words{"list", "sync"}));
  // No record carries a "--" description, so the script was made without descriptions.
  EXPECT_FALSE(mentions(plain["korvanectl app "], "--"));
}

TEST_F(CompletionShells, Fish) {
  if (!installed("fish")) GTEST_SKIP() << "fish is not installed (scripts/install-deps.sh)";
  home_.write("driver.fish", kFishDriver);
  const Words lines{"korvanectl ", "korvanectl st", "korvanectl app ", "korvanectl completion ",
                    "korvanectl status -", "korvanectl app sync --d"};
  // `complete -C` prints each candidate as "word\tdescription", so the split is on a tab.
  auto s = run({"fish", "--no-config", home_.file("driver.fish"), script("fish")}, lines);
  EXPECT_EQ(firsts(s["korvanectl "], '\t'), kRootCommands);
  EXPECT_TRUE(mentions(s["korvanectl "], "status\tShow device onboarding and sync status"));
  // A single match is still reported with its description here, unlike bash, which inserts a
  // single match as it is.
  EXPECT_EQ(s["korvanectl st"], Words{"status\tShow device onboarding and sync status"});
  EXPECT_EQ(s["korvanectl app "],
            (Words{"list\tList registered applications", "sync\tSync app configurations"}));
  EXPECT_EQ(firsts(s["korvanectl completion "], '\t'),
            (Words{"bash", "fish", "powershell", "zsh"}));
  EXPECT_EQ(firsts(s["korvanectl status -"], '\t'),
            (Words{"--help", "--json", "--local-path", "-h", "-j"}));
  EXPECT_EQ(s["korvanectl app sync --d"], Words{"--dry-run\tShow what would be synced"});

  auto plain = run({"fish", "--no-config", home_.file("driver.fish"),
                    script("fish", "--no-descriptions")},
                   {"korvanectl app "});
  EXPECT_EQ(plain["korvanectl app "], (Words{"list", "sync"}));
}

TEST_F(CompletionShells, PowerShellScriptAsksTheTreeForItsWords) {
  // No PowerShell here: check the script's registration and request, and that the request
  // it makes answers with the tree's words.
  auto withDesc = testing::runKorvanectl({"completion", "powershell"});
  EXPECT_EQ(withDesc.status, 0);
  EXPECT_NE(withDesc.out.find("Register-ArgumentCompleter -CommandName 'korvanectl' -Native"),
            std::string::npos);
  EXPECT_NE(withDesc.out.find("& $Program __complete @Before $Current"), std::string::npos);
  auto noDesc = testing::runKorvanectl({"completion", "powershell", "--no-descriptions"});
  EXPECT_NE(noDesc.out.find("& $Program __completeNoDesc @Before $Current"), std::string::npos);

  // With an empty current word, the hidden __complete command lists the root commands plus a final
  // ":4" line. Adding a header lets parse() read the raw output as a single section.
  auto root = testing::runKorvanectl({"__complete", ""});
  EXPECT_EQ(root.status, 0);
  EXPECT_EQ(firsts(parse("=== x\n" + root.out)["x"], '\t'),
            (Words{":4", "app", "completion", "help", "onboard", "revoke", "status", "sync",
                   "uuid", "verify"}));
  auto flags = testing::runKorvanectl({"__completeNoDesc", "app", "list", "-"});
  // Without descriptions, bare words come one per line in the program's order, followed by the
  // ":4" line; this is checked exactly.
  EXPECT_EQ(flags.out, "--help\n-h\n--json\n-j\n--local-path\n:4\n");
}

}  // namespace
}  // namespace korvane
