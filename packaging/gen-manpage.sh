#!/usr/bin/env bash
# Writes the korvanectl(1) man page to standard output by walking the command tree through
# the program's own help pages, so the man page always says what --help says.
#   gen-manpage.sh VERSION PROGRAM [ARG...]
# PROGRAM [ARG...] runs korvanectl (for a cross build: the emulator, then the binary).
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: gen-manpage.sh VERSION PROGRAM [ARG...]" >&2; exit 2; }
version=$1
shift
program=("$@")

# A fixed environment: none of the program's own variables, and a home folder of "~" so that
# defaults derived from it read "~/.korvane" rather than the build machine's home.
help_of() { env -i PATH=/usr/bin:/bin HOME='~' "${program[@]}" "$@" --help; }

# Turns one help page into roff. Output: "NAME <text>" (first description line), the roff
# of the page, then "SUB <name>" for each subcommand.
#   level 0: the root (DESCRIPTION, SYNOPSIS and OPTIONS sections); 1: one command (.SS).
render() {
  awk -v title="$1" -v level="$2" '
    function esc(s) {
      gsub(/\\/, "\\\\e", s); gsub(/-/, "\\\\-", s)
      if (s ~ /^[.\047]/) s = "\\&" s
      return s
    }
    /^Usage:$/              { section = "usage"; next }
    /^Available Commands:$/ { section = "commands"; next }
    /^Flags:$/              { section = "flags"; next }
    /^Global Flags:$/       { section = "global"; next }
    /^Use ".*" for more information about a command\.$/ { section = "end"; next }
    /^$/                    { if (section == "") desc[++nd] = ""; next }
    section == ""           { desc[++nd] = $0; next }
    section == "usage"      { sub(/^ +/, ""); usage[++nu] = $0; next }
    section == "commands"   { sub(/^ +/, ""); split($0, w, " "); subs[++ns] = w[1]; next }
    section == "flags" {
      line = $0; sub(/^ +/, "", line)
      col = line; sub(/  +.*$/, "", col)
      text = substr(line, length(col) + 1); sub(/^ +/, "", text)
      flags[++nf] = col; ftext[nf] = text; next
    }
    END {
      while (nd > 0 && desc[nd] == "") nd--
      print "NAME " desc[1]
      if (level == 0) print ".SH SYNOPSIS"; else print ".SS \"" esc(title) "\""
      print ".nf"
      for (i = 1; i <= nu; i++) print ".B " esc(usage[i])
      print ".fi"
      if (level == 0) print ".SH DESCRIPTION"; else print ".PP"
      literal = 0
      for (i = 1; i <= nd; i++) {
        if (desc[i] == "") { if (literal) { print ".fi"; print ".RE"; literal = 0 } print ".PP"; continue }
        if (desc[i] ~ /^[ \t]/) {
          if (!literal) { print ".RS 4"; print ".nf"; literal = 1 }
          line = desc[i]; sub(/^[ \t]+/, "", line); print esc(line); continue
        }
        if (literal) { print ".fi"; print ".RE"; literal = 0 }
        print esc(desc[i])
      }
      if (literal) { print ".fi"; print ".RE" }
      if (nf > 0) {
        if (level == 0) print ".SH OPTIONS"; else { print ".PP"; print "Flags:"; print ".RS 4" }
        for (i = 1; i <= nf; i++) { print ".TP"; print "\\fB" esc(flags[i]) "\\fR"; print esc(ftext[i]) }
        if (level != 0) print ".RE"
      }
      for (i = 1; i <= ns; i++) print "SUB " subs[i]
    }'
}

root=''      # roff of the root page
commands=''  # roff of every command below the root, depth first in help order
summary=''

walk() {
  local words=("$@") page out='' line subs=() sub
  page=$(help_of "${words[@]}")
  while IFS= read -r line; do
    case $line in
      "NAME "*) [ ${#words[@]} -eq 0 ] && summary=${line#NAME } ;;
      "SUB "*) subs+=("${line#SUB }") ;;
      *) out+=$line$'\n' ;;
    esac
  done < <(render "korvanectl${words[*]:+ ${words[*]}}" "${#words[@]}" <<<"$page")
  if [ ${#words[@]} -eq 0 ]; then root=$out; else commands+=$out; fi
  for sub in "${subs[@]}"; do walk "${words[@]}" "$sub"; done
}

walk
[ -n "$summary" ] || { echo "gen-manpage: the root help page has no description" >&2; exit 1; }
# NAME: "korvanectl \- " and the root description, without "korvanectl is" and the full stop.
summary=${summary%.}
summary=${summary#korvanectl is }
summary=${summary//\\/\\e}
summary=${summary//-/\\-}

printf '.TH KORVANECTL 1 "" "korvanectl %s" "User Commands"\n' "$version"
printf '.SH NAME\nkorvanectl \\- %s\n' "$summary"
printf '%s' "$root"
cat <<'TEXT'
.PP
Each run carries out one command and exits with status 0 on success and 1 on failure.
\fBkorvanectl help\fR followed by command words, or \fB\-\-help\fR after them, shows the
page of that command; the same pages follow under COMMANDS.
.SH COMMANDS
TEXT
printf '%s' "$commands"
cat <<'TEXT'
.SH ENVIRONMENT
.TP
.B KORVANE_DEVICE_HOME
The local storage folder, used as it is, when \fB\-\-local\-path\fR is not given.
.TP
.B HOME
Without \fBKORVANE_DEVICE_HOME\fR the local storage folder is \fI$HOME/.korvane\fR.
The per\-app state file \fI$HOME/.korvane/app\-states.json\fR is kept there in any case.
.TP
.B GITEA_URL
The repository server base URL.
.TP
.B ONBOARD_API_URL
The registration API base URL; without it, the repository server base URL.
.SH FILES
In the local storage folder:
.TP
.I device.json
the device record, written by \fBkorvanectl onboard\fR;
.TP
.I .sync\-state.json
what the last sync installed, and when;
.TP
.I config.yaml
the device configuration installed by \fBkorvanectl sync\fR;
.TP
.I skills/
the skill folders copied by \fBkorvanectl sync\fR.
.PP
An example device repository is in \fI/usr/share/doc/korvanectl/examples/repo\fR.
TEXT
