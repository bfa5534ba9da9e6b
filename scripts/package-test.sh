#!/usr/bin/env bash
# The Debian package as a user gets it: builds foldwatch_2.0_amd64.deb (release preset), checks
# it with lintian, installs it with apt-get, tries the installed programs and files, and removes
# it again, also when a step fails. Needs root (CI runs as root) and the packages of
# scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
deb="$PWD/build/release/foldwatch_2.0_amd64.deb"
app_id=example.halvern.Foldwatch

cmake --preset release >/dev/null
cmake --build --preset release --target package

# Warnings are failures too.
if ! findings=$(lintian --fail-on error,warning "$deb" 2>&1); then
  echo "$findings"
  echo "package test: lintian found errors or warnings" >&2
  exit 1
fi

tmp=$(mktemp -d)
gui_pid=""
cleanup() {
  [ -z "$gui_pid" ] || kill "$gui_pid" 2>/dev/null || true
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=1200 remove -y foldwatch \
    >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=1200 install -y \
  --no-install-recommends "$deb" >/dev/null
[ -x /usr/bin/foldwatch ] && [ -x /usr/bin/foldwatch-cli ] || fail "the programs are not in /usr/bin"

# The programs run from the installed files only: no Languages folder beside them.
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" FOLDWATCH_SERVICE_HOST=127.0.0.1:1
mkdir -p "$HOME" "$tmp/watched"
version=$(/usr/bin/foldwatch-cli --version)
[ "$version" = "Foldwatch 2.0" ] || fail "--version says '$version'"
# The German file from /usr/share/foldwatch/Languages translates the error's first word.
if LANGUAGE=de /usr/bin/foldwatch-cli "$tmp/watched" --log "$tmp/missing/log.csv" 2>"$tmp/de.txt"; then
  fail "a log in a missing folder was accepted"
fi
grep -q '^FEHLER: Cannot write to file' "$tmp/de.txt" || fail "no translation: $(cat "$tmp/de.txt")"

# One change on a temporary folder, then SIGTERM: exit status 0.
/usr/bin/foldwatch-cli "$tmp/watched" >"$tmp/out.txt" 2>"$tmp/err.txt" &
cli_pid=$!
for i in $(seq 1 300); do
  echo x >"$tmp/watched/probe-$i.txt"
  grep -q "	Added	$tmp/watched/probe-" "$tmp/out.txt" && break
  sleep 0.1
done
kill -TERM "$cli_pid"
wait "$cli_pid" || fail "foldwatch-cli ended with $? after SIGTERM"
grep -q "	Added	$tmp/watched/probe-" "$tmp/out.txt" || fail "no change listed: $(cat "$tmp/err.txt")"

# The window, offscreen: started with a folder, closed by SIGTERM once it listens for it (a
# signal that comes before its event loop runs waits for the loop).
QT_QPA_PLATFORM=offscreen /usr/bin/foldwatch "$tmp/watched" >"$tmp/gui.txt" 2>&1 &
gui_pid=$!
for _ in $(seq 1 300); do
  caught=$(awk '/^SigCgt:/ {print $2}' "/proc/$gui_pid/status" 2>/dev/null || echo 0)
  (( (0x${caught:-0} & 0x4000) != 0 )) && break
  sleep 0.1
done
kill -TERM "$gui_pid"
status=0
wait "$gui_pid" || status=$?
gui_pid=""
[ "$status" -eq 0 ] || fail "foldwatch ended with $status after SIGTERM: $(cat "$tmp/gui.txt")"

# Usage and version without a window (no display here).
env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/foldwatch --version | grep -qx 'Foldwatch 2.0' ||
  fail "foldwatch --version did not answer"
env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/foldwatch --help | grep -q '^Usage: foldwatch' ||
  fail "foldwatch --help did not answer"

# What the desktop reads.
# Not even a hint: one main category, so the entry shows once in the menu.
hints=$(desktop-file-validate "/usr/share/applications/$app_id.desktop" 2>&1) ||
  fail "desktop-file-validate: $hints"
[ -z "$hints" ] || fail "desktop-file-validate: $hints"
appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml"
for size in 16x16 32x32 48x48 256x256 scalable; do
  ls "/usr/share/icons/hicolor/$size/apps/$app_id".* >/dev/null || fail "no $size icon"
done
zcat /usr/share/man/man1/foldwatch-cli.1.gz | grep -q '^\.TH "foldwatch-cli" "1"' ||
  fail "no man page for foldwatch-cli"
# The completions where bash-completion and zsh look for them; the bash one answers.
bash_completion=/usr/share/bash-completion/completions/foldwatch-cli
zsh_completion=/usr/share/zsh/vendor-completions/_foldwatch-cli
[ -f "$zsh_completion" ] || fail "no zsh completion"
! command -v zsh >/dev/null || zsh -n "$zsh_completion" || fail "the zsh completion does not parse"
answer=$(bash --norc --noprofile -c 'source "$1" && COMP_WORDS=(foldwatch-cli --ti) &&
  COMP_CWORD=1 && _foldwatch_cli && echo "${COMPREPLY[*]}"' sh "$bash_completion") ||
  fail "the bash completion does not load"
[ "$answer" = "--time --timeout" ] || fail "the bash completion answers '$answer' for --ti"
unit="$tmp/units/foldwatch-cli@$(systemd-escape --path "$tmp/watched").service"
mkdir -p "$tmp/units"
cp /usr/lib/systemd/user/foldwatch-cli@.service "$unit"
systemd-analyze verify --man=no "$unit"

echo "package test: installed, used and checked"
