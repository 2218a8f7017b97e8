# Whole-program test library. A test script sources it, makes its checks and ends with
# e2e_finish:
#
#   source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e.sh"
#   e2e_require_board && e2e_board_install 1
#   e2e_start
#   e2e_check_match "title" '^Kestrel' "$(e2e_title)"
#   e2e_check_close "closes normally" 0
#   e2e_finish
#
# It brings the Wine environment (scripts/wine-env), a scratch folder $E2E_TMP (the working
# folder of every program it starts), ktprobe and ktboard wrappers, screenshots and pixels,
# checks, registry helpers, and a trap that ends every process the test started and removes
# what it registered for clean-up. The output ends with one PASS/FAIL line per check and a
# summary; the exit code is 0 when every check passed, 1 otherwise, 77 for a skip.
#
# Timeouts are in seconds (decimals allowed). Window handles are ktprobe's: 0x-hex, with
# "/ID" suffixes for controls (0x1004e/1001).

set -u -o pipefail

_E2E_SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$_E2E_SUPPORT/../../../scripts/wine-env" || { echo "FAIL: no Wine environment" >&2; exit 1; }

KTPROBE=${KTPROBE:-$KESTREL_BUILD/win/tests/e2e/support/ktprobe.exe}
E2E_NAME=${E2E_TEST_NAME:-$(basename "${0%.sh}")}
E2E_TMP=$KESTREL_TMP/e2e/$E2E_NAME.$$
E2E_KESTREL=${E2E_KESTREL:-$KESTREL_STAGE/Kestrel.exe}
E2E_KTBOARD=${E2E_KTBOARD:-$KESTREL_STAGE/ktboard.exe}
E2E_START_TIMEOUT=${E2E_START_TIMEOUT:-30}
E2E_EXIT_TIMEOUT=${E2E_EXIT_TIMEOUT:-15}
# Nothing the test starts outlives the test's own time limit.
E2E_LIFETIME=${E2E_TIMEOUT:-300}

E2E_PID=""     # Unix pid of the last started program (its wrapper; `wait` gives its exit code)
E2E_WPID=""    # its Windows process id (what ktprobe reports)
E2E_HWND=""    # main window of the last e2e_start
E2E_EXIT=""    # exit code of the last program waited for ("killed" when it hung)
E2E_LOG=""     # its standard output and error
E2E_HANG_DIALOG=""

_E2E_RESULTS=()
_E2E_PASSED=0
_E2E_FAILED=0
_E2E_FINISHED=0
_E2E_PIDS=()
_E2E_REG_CLEAN=()
_E2E_DIR_CLEAN=()
_E2E_SPAWNS=0
_E2E_KEEP=""

mkdir -p "$E2E_TMP"

_e2e_say() { printf '[e2e] %s\n' "$*"; }
_e2e_now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
_e2e_ms() { awk -v s="$1" 'BEGIN { printf "%d", s * 1000 }'; }

# ---------------------------------------------------------------------------------------
# Checks

e2e_pass() {
  _E2E_RESULTS+=("PASS: $1"); _E2E_PASSED=$((_E2E_PASSED + 1))
  _e2e_say "ok: $1"
}

# e2e_fail NAME DETAIL...
e2e_fail() {
  local name=$1; shift
  _E2E_RESULTS+=("FAIL: $name: $*"); _E2E_FAILED=$((_E2E_FAILED + 1))
  _e2e_say "FAIL: $name: $*"
}

# e2e_check NAME CMD...: passes when CMD succeeds; its output is shown when it fails. CMD
# runs in the test's shell, so what it sets (E2E_EXIT, ...) stays set.
e2e_check() {
  local name=$1; shift
  local log=$E2E_TMP/.check.out rc out
  "$@" >"$log" 2>&1; rc=$?
  if [ $rc -eq 0 ]; then e2e_pass "$name"; return 0; fi
  out=$(tail -n 3 "$log" | tr '\n' ' ')
  e2e_fail "$name" "'$*' exited with $rc${out:+: $out}"
  return 1
}

# e2e_check_fails NAME CMD...: passes when CMD fails.
e2e_check_fails() {
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then e2e_fail "$name" "'$*' succeeded, expected a failure"; return 1; fi
  e2e_pass "$name"
}

# e2e_check_eq NAME EXPECTED ACTUAL
e2e_check_eq() {
  if [ "$2" = "$3" ]; then e2e_pass "$1"; return 0; fi
  e2e_fail "$1" "expected '$2', got '$3'"; return 1
}

# e2e_check_ne NAME UNEXPECTED ACTUAL
e2e_check_ne() {
  if [ "$2" != "$3" ]; then e2e_pass "$1"; return 0; fi
  e2e_fail "$1" "expected anything but '$2'"; return 1
}

# e2e_check_match NAME ERE ACTUAL
e2e_check_match() {
  if [[ $3 =~ $2 ]]; then e2e_pass "$1"; return 0; fi
  e2e_fail "$1" "'$3' does not match /$2/"; return 1
}

# e2e_check_contains NAME NEEDLE HAYSTACK
e2e_check_contains() {
  if [[ $3 == *"$2"* ]]; then e2e_pass "$1"; return 0; fi
  e2e_fail "$1" "'$2' not found in '$3'"; return 1
}

# e2e_check_num NAME ACTUAL OP VALUE: OP is one of -eq -ne -lt -le -gt -ge (integers).
e2e_check_num() {
  if [[ $2 =~ ^-?[0-9]+$ ]] && [ "$2" "$3" "$4" ]; then e2e_pass "$1"; return 0; fi
  e2e_fail "$1" "expected $2 $3 $4"; return 1
}

# e2e_check_colour NAME EXPECTED ACTUAL [TOLERANCE]: colours "r,g,b"; each channel may
# differ by TOLERANCE (default 8).
e2e_check_colour() {
  if _e2e_colour_near "$2" "$3" "${4:-8}"; then e2e_pass "$1"; return 0; fi
  e2e_fail "$1" "expected colour $2 (±${4:-8}), got '$3'"; return 1
}

_e2e_colour_near() {
  local IFS=, e a
  read -r -a e <<<"$1"; read -r -a a <<<"$2"
  [ ${#e[@]} -eq 3 ] && [ ${#a[@]} -eq 3 ] || return 1
  local i d
  for i in 0 1 2; do
    [[ ${a[$i]} =~ ^[0-9]+$ ]] || return 1
    d=$(( e[i] - a[i] )); [ $d -lt 0 ] && d=$(( -d ))
    [ $d -le "$3" ] || return 1
  done
}

# e2e_wait_until TIMEOUT CMD...: polls CMD until it succeeds; false after TIMEOUT.
e2e_wait_until() {
  local end=$(( $(_e2e_now_ms) + $(_e2e_ms "$1") )); shift
  while :; do
    "$@" >/dev/null 2>&1 && return 0
    [ "$(_e2e_now_ms)" -ge $end ] && return 1
    sleep 0.1
  done
}

# e2e_check_until NAME TIMEOUT CMD...: a check that CMD succeeds within TIMEOUT.
e2e_check_until() {
  local name=$1 t=$2; shift 2
  if e2e_wait_until "$t" "$@"; then e2e_pass "$name"; return 0; fi
  local out; out=$("$@" 2>&1)
  e2e_fail "$name" "'$*' still failing after ${t}s${out:+: $(printf '%s' "$out" | tail -n 3 | tr '\n' ' ')}"
  return 1
}

# e2e_check_eq_until NAME TIMEOUT EXPECTED CMD...: CMD's output becomes EXPECTED within TIMEOUT.
e2e_check_eq_until() {
  local name=$1 t=$2 want=$3; shift 3
  local end=$(( $(_e2e_now_ms) + $(_e2e_ms "$t") )) got
  while :; do
    got=$("$@" 2>/dev/null)
    [ "$got" = "$want" ] && { e2e_pass "$name"; return 0; }
    [ "$(_e2e_now_ms)" -ge $end ] && break
    sleep 0.1
  done
  e2e_fail "$name" "expected '$want' within ${t}s, last got '$got'"; return 1
}

# e2e_fatal MESSAGE: a failure after which the test cannot go on; ends it.
e2e_fatal() {
  e2e_fail "${E2E_NAME}" "$*"
  e2e_finish
}

# e2e_skip REASON: the test cannot run here (exit code 77, reported by ctest as skipped).
e2e_skip() {
  _E2E_FINISHED=1
  _e2e_cleanup
  _e2e_say "SKIP: $E2E_NAME: $*"
  echo "SKIP: $E2E_NAME: $*"
  exit 77
}

# e2e_finish: ends the test; prints every check and the summary.
e2e_finish() {
  _E2E_FINISHED=1
  _e2e_cleanup
  if [ $_E2E_PASSED -eq 0 ] && [ $_E2E_FAILED -eq 0 ]; then
    _E2E_RESULTS+=("FAIL: $E2E_NAME: no checks were made"); _E2E_FAILED=1
  fi
  _e2e_report
  [ $_E2E_FAILED -eq 0 ] && exit 0
  exit 1
}

_e2e_report() {
  local r
  [ $_E2E_FAILED -eq 0 ] || { echo "scratch folder kept: $E2E_TMP"; _E2E_KEEP=1; }
  echo "---- $E2E_NAME"
  for r in "${_E2E_RESULTS[@]}"; do echo "$r"; done
  echo "SUMMARY: $E2E_NAME: $_E2E_PASSED passed, $_E2E_FAILED failed"
}

# ---------------------------------------------------------------------------------------
# ktprobe, ktboard

# e2e_probe ARGS...: runs ktprobe (output: key=value lines).
e2e_probe() { wine "$KTPROBE" "$@" </dev/null; }

# e2e_get KEY: the value of KEY in key=value lines on standard input.
e2e_get() {
  awk -v k="$1" 'index($0, k "=") == 1 { print substr($0, length(k) + 2); found = 1; exit }
                 END { exit !found }'
}

# e2e_probe_get KEY ARGS...: runs ktprobe ARGS and prints the value of KEY.
e2e_probe_get() {
  local key=$1 out; shift
  out=$(e2e_probe "$@") || return 1
  printf '%s\n' "$out" | e2e_get "$key"
}

# e2e_unescape: turns ktprobe's escapes (\n \t \r \\) back into characters.
e2e_unescape() { sed -e 's/\\n/\n/g; s/\\t/\t/g; s/\\r/\r/g; s/\\\\/\\/g'; }

e2e_title() { e2e_probe_get title info "${1:-$E2E_HWND}"; }
e2e_text() { e2e_probe_get text text "$1"; }
# e2e_status_text PANE [HWND]: text of a status-bar pane of the window (default main window).
e2e_status_text() { e2e_probe_get "part$1" statusbar "${2:-$E2E_HWND}"; }
e2e_status_count() { e2e_probe_get parts statusbar "${1:-$E2E_HWND}"; }
# e2e_button ID FIELD [HWND]: a toolbar button's enabled / checked / pressed / hidden (0 or 1).
e2e_button() { e2e_probe_get "$2" tbstate "${3:-$E2E_HWND}" "$1"; }
# e2e_command ID [HWND]: posts WM_COMMAND ID, as a menu or accelerator would.
e2e_command() { e2e_probe command "${2:-$E2E_HWND}" "$1" >/dev/null; }

# e2e_find_child CLASS [HWND]: the first descendant of that window class (default: of the
# main window), e.g. the view; a control with a known id is simply "$E2E_HWND/ID".
e2e_find_child() {
  e2e_probe children "${2:-$E2E_HWND}" | awk -v c="$1" '
    /^child[0-9]+\.hwnd=/ { h = substr($0, index($0, "=") + 1) }
    /^child[0-9]+\.class=/ { if (tolower(substr($0, index($0, "=") + 1)) == tolower(c)) { print h; found = 1; exit } }
    END { exit !found }'
}

# e2e_procinfo FIELD [WPID]: a counter of the program's process: handles, threads,
# workingset, pagefile (bytes); gdi and user where the system counts them.
e2e_procinfo() { e2e_probe_get "$1" procinfo "${2:-$E2E_WPID}"; }

# e2e_foreground: the handle of the foreground window.
e2e_foreground() { e2e_probe_get hwnd foreground; }

# e2e_wait_gone HWND [TIMEOUT]: waits until a window is destroyed.
e2e_wait_gone() { e2e_probe wait-gone "$1" --timeout "$(_e2e_ms "${2:-5}")" >/dev/null; }

# e2e_msgbox [TIMEOUT] [WPID]: the topmost dialog of the program (key=value lines), waiting
# up to TIMEOUT (default 0); fails when there is none.
e2e_msgbox() {
  e2e_probe msgbox --pid "${2:-$E2E_WPID}" --timeout "$(_e2e_ms "${1:-0}")"
}

# e2e_msgbox_press BUTTON [TIMEOUT]: waits for a message box of the program and presses
# BUTTON (id or label, "&" ignored); prints the box first.
e2e_msgbox_press() {
  local out hwnd
  out=$(e2e_msgbox "${2:-5}") || return 1
  printf '%s\n' "$out"
  hwnd=$(printf '%s\n' "$out" | e2e_get hwnd)
  e2e_probe press "$hwnd" "$1" >/dev/null
}

# e2e_require_board: skips the test when ktboard.exe is not staged.
e2e_require_board() {
  [ -f "$E2E_KTBOARD" ] || e2e_skip "ktboard.exe is not staged ($E2E_KTBOARD), the board stand-in is missing"
}

# e2e_board ARGS...: runs ktboard (key=value output for "status").
e2e_board() {
  [ -f "$E2E_KTBOARD" ] || { echo "ktboard.exe is not staged" >&2; return 1; }
  wine "$E2E_KTBOARD" "$@" </dev/null
}

# e2e_board_install N: N simulated boards in their starting state; fatal when it fails.
e2e_board_install() {
  e2e_require_board
  local out
  out=$(e2e_board install "$1" 2>&1) || e2e_fatal "ktboard install $1 failed: $out"
}

# ---------------------------------------------------------------------------------------
# Programs

# e2e_spawn EXE [ARGS...]: starts a Windows program in the background, working folder
# $E2E_TMP, output in $E2E_LOG. Sets E2E_PID and E2E_WPID; false when it did not start.
e2e_spawn() {
  local exe=$1; shift
  local name; name=$(basename "$exe")
  local before; before=$(_e2e_wpids "$name")
  _E2E_SPAWNS=$((_E2E_SPAWNS + 1))
  E2E_LOG=$E2E_TMP/${name%.*}.$_E2E_SPAWNS.log
  ( cd "$E2E_TMP" && exec timeout -k 3 "$E2E_LIFETIME" wine "$exe" "$@" ) </dev/null >"$E2E_LOG" 2>&1 &
  E2E_PID=$!
  _E2E_PIDS+=("$E2E_PID")
  E2E_WPID=""
  local end=$(( $(_e2e_now_ms) + 10000 )) p
  while [ -z "$E2E_WPID" ]; do
    for p in $(_e2e_wpids "$name"); do
      [[ " $before " == *" $p "* ]] || { E2E_WPID=$p; break; }
    done
    [ -n "$E2E_WPID" ] && break
    if ! kill -0 "$E2E_PID" 2>/dev/null; then
      wait "$E2E_PID"; E2E_EXIT=$?
      _e2e_say "$name ended at once with code $E2E_EXIT"; return 1
    fi
    [ "$(_e2e_now_ms)" -ge $end ] && { _e2e_say "$name: no Windows process appeared"; return 1; }
    sleep 0.05
  done
}

_e2e_wpids() {
  e2e_probe procs --exe "$1" 2>/dev/null | sed -n 's/^proc[0-9]*\.pid=//p' | tr '\n' ' '
}

# e2e_wait_window [TIMEOUT] [FILTERS...]: the first visible top-level window of the last
# started process matching ktprobe's find filters (--title-prefix S, --class C, ...).
e2e_wait_window() {
  local t=${1:-$E2E_START_TIMEOUT}; shift || true
  e2e_probe_get hwnd find --pid "$E2E_WPID" --visible --timeout "$(_e2e_ms "$t")" "$@"
}

# e2e_start [ARGS...]: starts the staged Kestrel.exe and waits for its main window (a
# visible top-level window whose title begins with "Kestrel"). Sets E2E_HWND; a failure
# ends the test, showing any message box the program raised and its output.
e2e_start() {
  [ -f "$E2E_KESTREL" ] || e2e_fatal "Kestrel.exe is not staged ($E2E_KESTREL)"
  local others; others=$(_e2e_wpids "$(basename "$E2E_KESTREL")")
  [ -z "${others// /}" ] || _e2e_say "warning: Kestrel.exe is already running (Windows pids $others); the new one may hand over to it"
  e2e_spawn "$E2E_KESTREL" "$@" || e2e_fatal "Kestrel.exe did not start: $(tail -n 5 "$E2E_LOG" 2>/dev/null)"
  E2E_HWND=$(e2e_wait_window "$E2E_START_TIMEOUT" --title-prefix Kestrel 2>&1)
  if [ $? -ne 0 ] || [ -z "$E2E_HWND" ]; then
    local box; box=$(e2e_msgbox 0 2>/dev/null | grep -E '^(caption|text)=' | tr '\n' ' ')
    e2e_fatal "Kestrel.exe $* showed no main window within ${E2E_START_TIMEOUT}s: $E2E_HWND${box:+; dialog: $box}"
  fi
  _e2e_say "Kestrel.exe $* started: Windows pid $E2E_WPID, main window $E2E_HWND"
}

# e2e_running [PID]: whether the program is still running.
e2e_running() { kill -0 "${1:-$E2E_PID}" 2>/dev/null; }

# e2e_wait_exit [TIMEOUT] [PID]: waits for the program's exit and sets E2E_EXIT to its exit
# code. When it is still running after TIMEOUT it is killed, E2E_EXIT is "killed" and the
# result is false.
# E2E_HANG_DIALOG then holds the caption and text of a dialog the hung program showed.
e2e_wait_exit() {
  local t=${1:-$E2E_EXIT_TIMEOUT} pid=${2:-$E2E_PID}
  E2E_HANG_DIALOG=""
  if e2e_wait_until "$t" _e2e_gone "$pid"; then
    wait "$pid" 2>/dev/null; E2E_EXIT=$?
    return 0
  fi
  if [ "$pid" = "$E2E_PID" ] && [ -n "$E2E_WPID" ]; then
    E2E_HANG_DIALOG=$(e2e_msgbox 0 2>/dev/null | grep -E '^(caption|text)=' | tr '\n' ' ' | sed 's/ $//')
  fi
  _e2e_kill "$pid"
  E2E_EXIT=killed
  return 1
}

_e2e_gone() { ! kill -0 "$1" 2>/dev/null; }

_e2e_kill() {
  kill -TERM "$1" 2>/dev/null || return 0
  e2e_wait_until 3 _e2e_gone "$1" || kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  true
}

# e2e_close [HWND] [TIMEOUT]: closes a window the normal way (WM_CLOSE, default the main
# window) and waits for the last started program to exit (E2E_EXIT). False, with the
# program killed, when it does not exit within TIMEOUT.
e2e_close() {
  local hwnd=${1:-$E2E_HWND} t=${2:-$E2E_EXIT_TIMEOUT}
  e2e_probe close "$hwnd" >/dev/null || _e2e_say "WM_CLOSE to $hwnd failed"
  e2e_wait_exit "$t"
}

# e2e_check_close NAME [CODE] [TIMEOUT]: a check that WM_CLOSE to the main window ends the
# program with exit code CODE (default 0).
e2e_check_close() {
  local name=$1 code=${2:-0} t=${3:-$E2E_EXIT_TIMEOUT}
  if ! e2e_close "$E2E_HWND" "$t"; then
    e2e_fail "$name" "still running ${t}s after WM_CLOSE; killed${E2E_HANG_DIALOG:+; dialog: $E2E_HANG_DIALOG}"
    return 1
  fi
  e2e_check_eq "$name" "$code" "$E2E_EXIT"
}

# ---------------------------------------------------------------------------------------
# Keyboard

# e2e_xwindow [HWND]: the X window of a top-level window (for xdotool and import).
e2e_xwindow() { e2e_probe_get xwindow info "${1:-$E2E_HWND}"; }

# e2e_key [--window HWND] KEY...: keyboard input (xdotool key names: F5, ctrl+p, Escape)
# to a top-level window, default the main window; it is given the focus first.
e2e_key() {
  local hwnd=$E2E_HWND
  if [ "${1:-}" = "--window" ]; then hwnd=$2; shift 2; fi
  local xw; xw=$(e2e_xwindow "$hwnd") || { echo "no X window for $hwnd" >&2; return 1; }
  timeout 10 xdotool windowfocus --sync "$xw" key --clearmodifiers "$@"
}

# e2e_type [--window HWND] TEXT: types text into the focused control of the window.
e2e_type() {
  local hwnd=$E2E_HWND
  if [ "${1:-}" = "--window" ]; then hwnd=$2; shift 2; fi
  local xw; xw=$(e2e_xwindow "$hwnd") || return 1
  timeout 10 xdotool windowfocus --sync "$xw" type --delay 20 "$1"
}

# ---------------------------------------------------------------------------------------
# Screenshots and pixels

# e2e_screenshot FILE [HWND]: the window as shown on the screen. A top-level window is
# its X window (under Wine without a window manager, its client area); a child window is
# its rectangle cut from the screen.
e2e_screenshot() {
  local file=$1 hwnd=${2:-$E2E_HWND} xw
  if xw=$(e2e_xwindow "$hwnd" 2>/dev/null) && [ -n "$xw" ]; then
    import -window "$xw" "$file"
  else
    local r; r=$(e2e_probe_get rect info "$hwnd") || return 1
    _e2e_grab "$file" "$r"
  fi
}

# e2e_screenshot_client FILE [HWND]: the client area of a window (a view, say) cut from
# the screen.
e2e_screenshot_client() {
  local file=$1 hwnd=${2:-$E2E_HWND} r
  r=$(e2e_probe_get rect client "$hwnd") || return 1
  _e2e_grab "$file" "$r"
}

_e2e_grab() {
  local IFS=, v
  read -r -a v <<<"$2"
  local w=$(( v[2] - v[0] )) h=$(( v[3] - v[1] ))
  [ $w -gt 0 ] && [ $h -gt 0 ] || { echo "empty rectangle $2" >&2; return 1; }
  import -window root -crop "${w}x${h}+${v[0]}+${v[1]}" +repage "$1"
}

# e2e_pixel FILE X Y: the colour at (X, Y) as "r,g,b" (0..255).
e2e_pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)],%[fx:int(255*p{$2,$3}.g+0.5)],%[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

# e2e_mean FILE X Y W H: the mean colour of a rectangle as "r,g,b".
e2e_mean() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -scale '1x1!' \
    -format '%[fx:int(255*p{0,0}.r+0.5)],%[fx:int(255*p{0,0}.g+0.5)],%[fx:int(255*p{0,0}.b+0.5)]' info:
}

# e2e_image_size FILE: "WIDTHxHEIGHT".
e2e_image_size() { identify -format '%wx%h' "$1"; }

# ---------------------------------------------------------------------------------------
# Registry of the prefix and folders

# e2e_reg_get KEY VALUE: the data of a value (REG_DWORD as 0x hex, as reg prints it).
e2e_reg_get() {
  local out
  out=$(wine reg query "$1" /v "$2" </dev/null 2>/dev/null) || return 1
  printf '%s\n' "$out" | tr -d '\r' | awk -v v="$2" '
    { line = $0; sub(/^    /, "", line); n = index(line, "    ")
      if (n && tolower(substr(line, 1, n - 1)) == tolower(v)) {
        rest = substr(line, n + 4); m = index(rest, "    ")
        print (m ? substr(rest, m + 4) : ""); found = 1; exit } }
    END { exit !found }'
}

# e2e_reg_exists KEY [VALUE]
e2e_reg_exists() {
  if [ $# -ge 2 ]; then e2e_reg_get "$1" "$2" >/dev/null; else wine reg query "$1" </dev/null >/dev/null 2>&1; fi
}

# e2e_reg_set KEY VALUE TYPE DATA (TYPE: REG_SZ, REG_DWORD, ...)
e2e_reg_set() { wine reg add "$1" /v "$2" /t "$3" /d "$4" /f </dev/null >/dev/null 2>&1; }

# e2e_reg_delete KEY [VALUE]: removes a key (with its subkeys) or one value; absent is fine.
e2e_reg_delete() {
  if [ $# -ge 2 ]; then
    wine reg delete "$1" /v "$2" /f </dev/null >/dev/null 2>&1
  else
    wine reg delete "$1" /f </dev/null >/dev/null 2>&1
  fi
  true
}

# e2e_cleanup_reg KEY: removes KEY now and again when the test ends.
e2e_cleanup_reg() { e2e_reg_delete "$1"; _E2E_REG_CLEAN+=("$1"); }

# e2e_cleanup_dir DIR: removes DIR when the test ends.
e2e_cleanup_dir() { _E2E_DIR_CLEAN+=("$1"); }

# ---------------------------------------------------------------------------------------
# The end of every test, however it ends.

# Ends every program the test left running and removes what was registered for clean-up;
# once, before the results are printed.
_e2e_cleanup() {
  [ -n "${_E2E_CLEANED:-}" ] && return 0
  _E2E_CLEANED=1
  local p k d
  for p in "${_E2E_PIDS[@]}"; do
    if kill -0 "$p" 2>/dev/null; then
      _e2e_say "ending a program the test left running (pid $p)"
      _e2e_kill "$p"
    fi
  done
  for k in "${_E2E_REG_CLEAN[@]}"; do e2e_reg_delete "$k"; done
  for d in "${_E2E_DIR_CLEAN[@]}"; do rm -rf -- "$d"; done
}

_e2e_on_exit() {
  local rc=$?
  trap - EXIT INT TERM HUP
  _e2e_cleanup
  if [ $_E2E_FINISHED -eq 0 ]; then
    _E2E_RESULTS+=("FAIL: $E2E_NAME: the test ended (code $rc) before e2e_finish")
    _E2E_FAILED=$((_E2E_FAILED + 1))
    _e2e_report
    rc=1
  elif [ -z "${_E2E_KEEP:-}" ]; then
    rm -rf -- "$E2E_TMP"
  fi
  _kestrel_env_cleanup
  exit "$rc"
}
trap _e2e_on_exit EXIT
trap 'exit 1' INT TERM HUP

[ -f "$KTPROBE" ] || e2e_fatal "ktprobe.exe not found at $KTPROBE (build the Windows tree)"
