#include "cli/completion.h"

#include <algorithm>
#include <cctype>
#include <ostream>

namespace korvane::cli {

namespace {

// Directive bits, the last line of a completion answer (":<bits>").
constexpr int kDirectiveDefault = 0;     // the shell may offer file names when nothing else fits
constexpr int kDirectiveError = 1;       // nothing to offer; the shell shows nothing
// 2: no space after the choice (understood by the scripts; no choice needs it yet)
constexpr int kDirectiveNoFileComp = 4;  // never fall back to file names

constexpr const char* kRequestCmd = "__complete";
constexpr const char* kRequestNoDescCmd = "__completeNoDesc";

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
  return s;
}

// The program name as a shell identifier, for function names.
std::string identifier(const std::string& name) {
  std::string id;
  for (char c : name)
    id += (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_') ? c : '_';
  return id;
}

struct Choice {
  std::string value;
  std::string description;
};

// One line of description: the first line, tabs as spaces.
std::string oneLine(const std::string& text) {
  std::string s = text.substr(0, text.find('\n'));
  std::replace(s.begin(), s.end(), '\t', ' ');
  return s;
}

void subcommandChoices(const Command& of, const std::string& prefix, std::vector<Choice>& out) {
  for (const Command* c : of.sortedCommands()) {
    if (!c->isAvailableCommand() && !c->isHelpCommand()) continue;
    if (startsWith(c->name(), prefix)) out.push_back({c->name(), oneLine(c->shortDesc())});
  }
}

void flagChoices(const Command& cmd, const std::string& prefix, std::vector<Choice>& out) {
  auto add = [&](const std::vector<Flag*>& flags) {
    for (const Flag* f : flags) {
      if (f->hidden || f->changed) continue;
      std::string longForm = "--" + f->name;
      if (startsWith(longForm, prefix)) out.push_back({longForm, oneLine(f->usage)});
      if (f->shorthand != 0) {
        std::string shortForm = std::string("-") + f->shorthand;
        if (startsWith(shortForm, prefix)) out.push_back({shortForm, oneLine(f->usage)});
      }
    }
  };
  add(cmd.localFlags());
  add(cmd.inheritedFlags());
}

// True when `word`, given as the last word, leaves a flag waiting for its value in the next
// word: "--name" or "-n" (possibly after boolean letters, "-fn") of a text flag.
bool awaitsValue(const Command& cmd, const std::string& word) {
  if (word.size() < 2 || word[0] != '-' || word.find('=') != std::string::npos) return false;
  if (word[1] == '-') {
    const Flag* f = cmd.findFlag(std::string_view(word).substr(2));
    return f != nullptr && !f->isBool();
  }
  for (size_t i = 1; i < word.size(); ++i) {
    const Flag* f = cmd.findShorthand(word[i]);
    if (f == nullptr) return false;
    if (!f->isBool()) return i + 1 == word.size();
  }
  return false;
}

// The answer to one completion request.
//
// Request: PROG __complete WORD... CURRENT
//   WORD...  the words typed after the program name, before the word under the cursor;
//   CURRENT  the word under the cursor up to the cursor (an empty word when the cursor stands
//            after a space).
//   "__completeNoDesc" asks the same without descriptions.
// Answer on standard output, one line per choice, then one directive line:
//   CHOICE            or   CHOICE<TAB>DESCRIPTION   (descriptions: one line, no tabs)
//   ...
//   :DIRECTIVE        decimal bit set: 1 error (show nothing), 2 no space after the choice,
//                     4 no file-name completion; 0 lets the shell fall back to file names.
// Choices are the subcommands of the command being typed (when no argument has been given
// yet), its flags when CURRENT begins with "-" (long and short forms, except the flags already
// given), and for the help command the command words. The choices already start with
// CURRENT; the scripts print them as they come.
Status answerCompletion(Command& request, const std::vector<std::string>& args,
                        bool descriptions) {
  Command& root = request.root();
  std::vector<std::string> words = args;
  std::string current;
  if (!words.empty()) {
    current = words.back();
    words.pop_back();
  }

  std::vector<Choice> choices;
  int directive = kDirectiveNoFileComp;
  auto answer = [&]() -> Status {
    std::ostream& out = request.out();
    for (const auto& c : choices) {
      out << c.value;
      if (descriptions && !c.description.empty()) out << '\t' << c.description;
      out << '\n';
    }
    out << ':' << directive << '\n';
    return {};
  };

  auto found = root.find(words);
  if (!found.error.empty() || found.cmd == &request) {
    directive = kDirectiveError;
    return answer();
  }
  Command& cmd = *found.cmd;
  cmd.ensureHelpFlag();
  const std::vector<std::string>& rest = found.args;
  const bool afterDashes = std::find(rest.begin(), rest.end(), "--") != rest.end();

  std::vector<std::string> positional;
  if (auto st = cmd.parseFlags(rest, positional); !st) {
    // Either the last word is a flag waiting for the value being typed, or the line is wrong.
    positional.clear();
    std::vector<std::string> head(rest.begin(), rest.end() - (rest.empty() ? 0 : 1));
    if (!rest.empty() && awaitsValue(cmd, rest.back()) && cmd.parseFlags(head, positional)) {
      directive = kDirectiveDefault;
      return answer();
    }
    directive = kDirectiveError;
    return answer();
  }

  if (!afterDashes && startsWith(current, "-")) {
    if (current.find('=') != std::string::npos) {
      directive = kDirectiveDefault;  // the value of "--flag=": any text, file names welcome
      return answer();
    }
    flagChoices(cmd, current, choices);
    return answer();
  }
  if (cmd.isHelpCommand()) {
    auto target = root.find(positional);
    if (target.error.empty()) subcommandChoices(*target.cmd, current, choices);
    return answer();
  }
  if (cmd.hasSubCommands() && positional.empty()) subcommandChoices(cmd, current, choices);
  return answer();
}

// --- Scripts ------------------------------------------------------------------------------
// Each script asks "PROG __complete" (or "__completeNoDesc") for the choices of the words
// typed so far and hands them to the shell. @PROG@ is the program name, @FUNC@ the name as an
// identifier, @REQUEST@ the request command.

constexpr const char* kBashScript = R"SCRIPT(# bash completion for @PROG@                              -*- shell-script -*-
# Generated by "@PROG@ completion bash". The choices come from "@PROG@ @REQUEST@".

__@FUNC@_complete() {
    local cur prev words cword
    COMPREPLY=()
    if declare -F _init_completion >/dev/null 2>&1; then
        _init_completion -n =: || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local prog=${words[0]}
    [[ $prog == "~/"* ]] && prog=$HOME/${prog#"~/"}

    local out
    out=$("$prog" @REQUEST@ "${words[@]:1:cword-1}" "$cur" 2>/dev/null)
    local -a lines=()
    [[ -n $out ]] && mapfile -t lines <<<"$out"
    local directive=1
    if (( ${#lines[@]} > 0 )) && [[ ${lines[${#lines[@]}-1]} == :* ]]; then
        directive=${lines[${#lines[@]}-1]#:}
        unset 'lines[${#lines[@]}-1]'
    fi
    (( directive & 1 )) && return

    local line choice
    local -a choices=() descs=()
    for line in "${lines[@]}"; do
        [[ -z $line ]] && continue
        choice=${line%%$'\t'*}
        [[ $choice == "$cur"* ]] || continue
        choices+=("$choice")
        if [[ $line == *$'\t'* ]]; then descs+=("${line#*$'\t'}"); else descs+=(""); fi
    done

    if (( ${#choices[@]} == 0 )); then
        (( directive & 4 )) || compopt -o default 2>/dev/null
        return
    fi
    (( directive & 2 )) && compopt -o nospace 2>/dev/null

    # One choice, or none described: the choices themselves. Several described choices are
    # listed as "choice  (description)"; their common beginning is still what gets inserted.
    local i described=0
    for i in "${!descs[@]}"; do [[ -n ${descs[i]} ]] && described=1; done
    if (( ${#choices[@]} == 1 || described == 0 )); then
        COMPREPLY=("${choices[@]}")
        return
    fi
    local width=0
    for choice in "${choices[@]}"; do (( ${#choice} > width )) && width=${#choice}; done
    local entry
    for i in "${!choices[@]}"; do
        if [[ -n ${descs[i]} ]]; then
            printf -v entry '%-*s  (%s)' "$width" "${choices[i]}" "${descs[i]}"
            if [[ -n ${COLUMNS:-} ]] && (( ${#entry} > COLUMNS - 2 )); then
                entry="${entry:0:COLUMNS-5}..."
            fi
            COMPREPLY+=("$entry")
        else
            COMPREPLY+=("${choices[i]}")
        fi
    done
}

complete -F __@FUNC@_complete @PROG@
)SCRIPT";

constexpr const char* kZshScript = R"SCRIPT(#compdef @PROG@
# zsh completion for @PROG@
# Generated by "@PROG@ completion zsh". The choices come from "@PROG@ @REQUEST@".

_@FUNC@() {
    local out directive=1 line choice name desc
    local -a lines items plain
    local cur=${(Q)words[CURRENT]}
    out=$(${words[1]} @REQUEST@ "${(@Q)words[2,CURRENT-1]}" "$cur" 2>/dev/null)
    lines=("${(@f)out}")
    if (( ${#lines} > 0 )) && [[ ${lines[-1]} == :* ]]; then
        directive=${lines[-1]#:}
        lines[-1]=()
    fi
    (( directive & 1 )) && return 1

    for line in "${lines[@]}"; do
        [[ -z $line ]] && continue
        choice=${line%%$'\t'*}
        if [[ $line == *$'\t'* ]]; then
            desc=${line#*$'\t'}
            name=${choice//:/\\:}
            items+=("$name:$desc")
        else
            plain+=("$choice")
        fi
    done

    local -a opts
    (( directive & 2 )) && opts=(-S '')
    local ret=1
    if (( ${#items} > 0 )); then
        _describe -t choices 'choices' items "${opts[@]}" && ret=0
    fi
    if (( ${#plain} > 0 )); then
        compadd "${opts[@]}" -- "${plain[@]}" && ret=0
    fi
    if (( ret != 0 && !(directive & 4) )); then
        _files && ret=0
    fi
    return ret
}

if [[ ${zsh_eval_context[-1]} == loadautofunc ]]; then
    _@FUNC@ "$@"
else
    compdef _@FUNC@ @PROG@
fi
)SCRIPT";

constexpr const char* kFishScript = R"SCRIPT(# fish completion for @PROG@
# Generated by "@PROG@ completion fish". The choices come from "@PROG@ @REQUEST@".

function __@FUNC@_complete
    set -l words (commandline -opc)
    set -l cur (commandline -ct)
    set -l prog $words[1]
    set -e words[1]
    set -l lines ($prog @REQUEST@ $words "$cur" 2>/dev/null)
    set -l directive 1
    if test (count $lines) -gt 0; and string match -qr '^:[0-9]+$' -- $lines[-1]
        set directive (string sub -s 2 -- $lines[-1])
        set -e lines[-1]
    end
    if test (math "$directive % 2") -eq 1
        return
    end
    set -l shown 0
    for line in $lines
        if test -n "$line"
            printf '%s\n' $line
            set shown 1
        end
    end
    if test $shown -eq 0; and test (math "floor($directive / 4) % 2") -eq 0
        __fish_complete_path "$cur"
    end
end

complete -c @PROG@ -f -a '(__@FUNC@_complete)'
)SCRIPT";

constexpr const char* kPowerShellScript = R"SCRIPT(# powershell completion for @PROG@
# Generated by "@PROG@ completion powershell". The choices come from "@PROG@ @REQUEST@".

Register-ArgumentCompleter -CommandName '@PROG@' -Native -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # The words before the cursor; the first one is the program as typed.
    $Words = @($CommandAst.CommandElements |
        Where-Object { $_.Extent.StartOffset -lt $CursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $Program = $Words[0]
    $Before = @()
    if ($Words.Count -gt 1) { $Before = $Words[1..($Words.Count - 1)] }
    if ($WordToComplete -ne '' -and $Before.Count -gt 0) {
        $Before = @($Before | Select-Object -First ($Before.Count - 1))
    }
    $Current = $WordToComplete
    if ($Current -eq '' -and $PSVersionTable.PSVersion -lt [version]'7.3') {
        # Older PowerShell drops empty arguments to native programs.
        $Current = '""'
    }

    $Lines = @(& $Program @REQUEST@ @Before $Current 2>$null)
    $Directive = 1
    if ($Lines.Count -gt 0 -and $Lines[-1] -match '^:(\d+)$') {
        $Directive = [int]$Matches[1]
        $Lines = @($Lines | Select-Object -First ($Lines.Count - 1))
    }
    if ($Directive -band 1) { return }

    $Results = @($Lines | Where-Object { $_ -ne '' } | ForEach-Object {
        $Parts = $_ -split "`t", 2
        $Value = $Parts[0]
        $Description = if ($Parts.Count -gt 1 -and $Parts[1] -ne '') { $Parts[1] } else { $Value }
        if ($Value -like "$WordToComplete*") {
            $Text = $Value
            if (-not ($Directive -band 2)) { $Text = "$Value " }
            [System.Management.Automation.CompletionResult]::new($Text, $Value, 'ParameterValue', $Description)
        }
    })
    if ($Results.Count -eq 0 -and -not ($Directive -band 4)) {
        # Let PowerShell offer file names.
        return $null
    }
    if ($Results.Count -eq 0) { return '' }
    $Results
}
)SCRIPT";

std::string completionScript(const Command& root, const std::string& shell, bool descriptions) {
  const char* tmpl = shell == "bash"   ? kBashScript
                     : shell == "zsh"  ? kZshScript
                     : shell == "fish" ? kFishScript
                                       : kPowerShellScript;
  std::string s = replaceAll(tmpl, "@REQUEST@", descriptions ? kRequestCmd : kRequestNoDescCmd);
  s = replaceAll(std::move(s), "@FUNC@", identifier(root.name()));
  return replaceAll(std::move(s), "@PROG@", root.name());
}

std::string loadingHelp(const std::string& prog, const std::string& shell) {
  if (shell == "bash")
    return "Generate the autocompletion script for the bash shell.\n\n"
           "The script needs the bash-completion package; install it with your system's\n"
           "package manager if it is missing (Debian: apt-get install bash-completion).\n\n"
           "To load completions in the current shell session:\n\n"
           "\tsource <(" + prog + " completion bash)\n\n"
           "To load completions for every new session, run once (as root):\n\n"
           "\t" + prog + " completion bash > /etc/bash_completion.d/" + prog + "\n\n"
           "or, for your user only:\n\n"
           "\tmkdir -p ~/.local/share/bash-completion/completions\n"
           "\t" + prog + " completion bash > ~/.local/share/bash-completion/completions/" +
           prog + "\n\n"
           "New shells pick the script up.\n";
  if (shell == "zsh")
    return "Generate the autocompletion script for the zsh shell.\n\n"
           "If shell completion is not enabled in your environment yet, enable it once:\n\n"
           "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
           "To load completions in the current shell session:\n\n"
           "\tsource <(" + prog + " completion zsh)\n\n"
           "To load completions for every new session, run once:\n\n"
           "\t" + prog + " completion zsh > \"${fpath[1]}/_" + prog + "\"\n\n"
           "New shells pick the script up.\n";
  if (shell == "fish")
    return "Generate the autocompletion script for the fish shell.\n\n"
           "To load completions in the current shell session:\n\n"
           "\t" + prog + " completion fish | source\n\n"
           "To load completions for every new session, run once:\n\n"
           "\t" + prog + " completion fish > ~/.config/fish/completions/" + prog + ".fish\n\n"
           "New shells pick the script up.\n";
  return "Generate the autocompletion script for powershell.\n\n"
         "To load completions in the current shell session:\n\n"
         "\t" + prog + " completion powershell | Out-String | Invoke-Expression\n\n"
         "To load completions for every new session, add the output of the above command\n"
         "to your powershell profile.\n";
}

constexpr const char* kShells[] = {"bash", "zsh", "fish", "powershell"};

}  // namespace

void addCompletionCommand(Command& root) {
  for (Command* c : root.commands()) {
    if (c->name() == "completion") return;
    for (const auto& a : c->aliases())
      if (a == "completion") return;
  }
  const std::string prog = root.name();
  auto completion = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell",
      "Generate the autocompletion script for " + prog +
          " for the specified shell.\nSee each sub-command's help for details on how to use "
          "the generated script.\n");
  completion->setArgsRule(ArgsRule::None);
  for (const char* shell : kShells) {
    std::string name = shell;
    Command& sub = completion->addCommand(
        name, "Generate the autocompletion script for " + name,
        [name](Command& self, const std::vector<std::string>&) -> Status {
          self.out() << completionScript(self.root(), name, !self.getBool("no-descriptions"));
          return {};
        });
    sub.setLong(loadingHelp(prog, name));
    sub.setArgsRule(ArgsRule::None);
    sub.setDisableFlagsInUseLine(true);
    sub.addBoolFlag("no-descriptions", 0, "disable completion descriptions");
  }
  root.addCommand(std::move(completion));
}

Command& addCompleteRequestCommand(Command& root) {
  auto cmd = std::make_unique<Command>(
      std::string(kRequestCmd) + " [command-line]",
      "Request shell completion choices for the specified command-line",
      std::string(kRequestCmd) +
          " is a special command that is used by the shell completion logic\n"
          "to request completion choices for the specified command-line.");
  cmd->addAlias(kRequestNoDescCmd);
  cmd->setHidden(true);
  cmd->setDisableFlagParsing(true);
  cmd->setDisableFlagsInUseLine(true);
  cmd->setHandler([](Command& self, const std::vector<std::string>& args) -> Status {
    // Called by its second name, the request wants no descriptions.
    return answerCompletion(self, args, self.calledAs() != kRequestNoDescCmd);
  });
  return root.addCommand(std::move(cmd));
}

}  // namespace korvane::cli
