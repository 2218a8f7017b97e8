# Shared by the recording scripts: settings for one board previewing 480p60 with
# no video renderer (Wine's own renderers cannot show YUY2 in a child window),
# and folder helpers.
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e.sh"

REC_DEV='HKCU\SOFTWARE\Larkspur\MRL\Dev0'

# winpath UNIXPATH: the same folder through drive Z:.
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# rec_settings RECDIR SNAPDIR [NAME VALUE SUBKEY]...: stored settings before start-up.
rec_settings() {
  e2e_cleanup_reg 'HKCU\SOFTWARE\Larkspur\MRL'
  e2e_reg_set "$REC_DEV" iRegDBVer REG_SZ 4
  e2e_reg_set "$REC_DEV\\General" iVidRndrType REG_SZ "${REC_VIDEO_KIND:-0}"
  e2e_reg_set "$REC_DEV\\General" iLastVidRes REG_SZ 5
  e2e_reg_set "$REC_DEV\\General" iLastAudSmplRate REG_SZ 3
  e2e_reg_set "$REC_DEV\\Capture" strRecPath REG_SZ "$(winpath "$1")"
  e2e_reg_set "$REC_DEV\\Capture" strSnapPath REG_SZ "$(winpath "$2")"
  shift 2
  while [ $# -ge 3 ]; do
    e2e_reg_set "$REC_DEV\\$3" "$1" REG_SZ "$2"
    shift 3
  done
}

# rec_wait_preview [TIMEOUT]: the record button is enabled (the engine previews).
rec_previewing() { test "$(e2e_button 32785 enabled 2>/dev/null)" = 1; }
rec_wait_preview() { e2e_wait_until "${1:-20}" rec_previewing; }

# rec_wait_rebuilt [TIMEOUT]: after a failed recording the worker first reports the
# signal as new (the preview goes away), then stable again: wait for the return.
rec_wait_rebuilt() {
  e2e_wait_until 5 eval '! rec_previewing'
  rec_wait_preview "${1:-20}"
}

rec_recording() { test "$(e2e_button 32784 enabled 2>/dev/null)" = 1 && test "$(e2e_button 32785 enabled 2>/dev/null)" = 0; }

# rec_encoder_page: opens the Settings dialog on its encoder page; sets DLG.
rec_encoder_page() {
  e2e_command 32778
  DLG=$(e2e_wait_window 10 --title-exact "Settings") || e2e_fatal "the Settings command opened no dialog"
  local tree=$DLG/1010 first second
  first=$(e2e_probe_get result send "$tree" 0x110A 0 0)       # TVM_GETNEXTITEM, TVGN_ROOT
  second=$(e2e_probe_get result send "$tree" 0x110A 1 "$first")  # TVGN_NEXT
  e2e_probe send "$tree" 0x110B 9 "$second" >/dev/null         # TVM_SELECTITEM, TVGN_CARET
  e2e_wait_until 5 eval 'test "$(e2e_probe_get visible info "$DLG/1300" 2>/dev/null)" = 1' ||
    e2e_fatal "the encoder page did not open"
}

# rec_choose_format RADIO GROUP: clicks a format radio of the encoder page until its group
# shows (a click that comes while the page is still taking the focus can be lost).
rec_choose_format() {
  local i radio=$1 group=$2
  for i in 1 2 3; do
    e2e_probe click "$DLG/$radio" >/dev/null
    e2e_wait_until 2 eval 'test "$(e2e_probe_get visible info "$DLG/$group" 2>/dev/null)" = 1' && return 0
  done
  return 1
}

# rec_pane ID: text of status pane 502, 503 or 504, counted from the right end
# (pane 501 on the left comes and goes with the busy indicator).
rec_pane() {
  local parts; parts=$(e2e_status_count) || return 1
  e2e_status_text $((parts - 1 - (504 - $1)))
}

# rec_msgbox_text: the text of the program's message box, then presses OK.
rec_msgbox_text() {
  local out; out=$(e2e_msgbox 10) || return 1
  printf '%s\n' "$out" | e2e_get text | e2e_unescape
  e2e_probe press "$(printf '%s\n' "$out" | e2e_get hwnd)" OK >/dev/null
}

# Mounts made by the test (a small drive, a read-only folder): outside E2E_TMP,
# unmounted and removed when the test ends, before the toolkit's own clean-up.
REC_MOUNT_ROOT=/tmp/kestrel_e2e_rec_$$
REC_MOUNTS=()
rec_unmount_all() {
  local i
  for ((i = ${#REC_MOUNTS[@]} - 1; i >= 0; i--)); do umount "${REC_MOUNTS[i]}" 2>/dev/null; done
  rm -rf -- "$REC_MOUNT_ROOT"
}
trap 'rc=$?; rec_unmount_all; (exit $rc); _e2e_on_exit' EXIT

# rec_mount_small DIR MB: a file system of MB MiB at DIR; false where mounting is
# not allowed.
rec_mount_small() {
  mkdir -p "$1" && mount -t tmpfs -o "size=$2m" kestrel_rec "$1" 2>/dev/null || return 1
  REC_MOUNTS+=("$1")
}

# rec_mount_readonly DIR: DIR stays, but nobody (root included) may write in it.
rec_mount_readonly() {
  mkdir -p "$1" && mount --bind "$1" "$1" 2>/dev/null || return 1
  REC_MOUNTS+=("$1")
  mount -o remount,ro,bind "$1" 2>/dev/null
}

# --- Checking what a recording holds -------------------------------------------------
# ktrunwatch.exe (the board's counters per graph run) and kt_rec_check (native: frame
# numbers read from the picture, beeps found in the sound).
_REC_WIN=${KESTREL_WIN_BUILD:-$KESTREL_BUILD/win}
REC_WATCH=${REC_WATCH:-$_REC_WIN/tests/e2e/record/ktrunwatch.exe}
REC_CHECK=${REC_CHECK:-$(dirname "$_REC_WIN")/native/tests/media/support/kt_rec_check}
REC_WATCH_PID=""
REC_WATCH_OUT=""

rec_require_tools() {
  [ -f "$REC_WATCH" ] || e2e_fatal "ktrunwatch.exe is not built ($REC_WATCH)"
  [ -x "$REC_CHECK" ] || e2e_fatal "kt_rec_check is not built ($REC_CHECK)"
}

# rec_watch_start RESETS [SECONDS]: follows board 0's counters from now on; run0 is the
# graph run going on, run1 the next one, and so on.
rec_watch_start() {
  REC_WATCH_OUT=$E2E_TMP/watch.$(date +%s%N).txt
  ( cd "$E2E_TMP" && exec timeout -k 2 $(( ${2:-60} + 5 )) wine "$REC_WATCH" 0 "$1" "${2:-60}" ) \
    </dev/null >"$REC_WATCH_OUT" 2>&1 &
  REC_WATCH_PID=$!
  _E2E_PIDS+=("$REC_WATCH_PID")
  e2e_wait_until 10 grep -q '^ready' "$REC_WATCH_OUT" || e2e_fatal "ktrunwatch did not start: $(cat "$REC_WATCH_OUT")"
}

# rec_watch_end [TIMEOUT]: waits for the watcher to finish.
rec_watch_end() {
  e2e_wait_until "${1:-20}" eval '! kill -0 "$REC_WATCH_PID" 2>/dev/null'
  wait "$REC_WATCH_PID" 2>/dev/null
}

# rec_watch_run K FIELD: delivered or dropped of run K (its last line).
rec_watch_run() {
  tr -d '\r' <"$REC_WATCH_OUT" | sed -n "s/^run$1 .*$2=\([0-9]*\).*/\1/p" | tail -1
}

# rec_check [--cut] FILE: runs kt_rec_check; then rec_got KEY gives its values.
REC_CHECKED=""
rec_check() {
  REC_CHECKED=$("$REC_CHECK" "$@" 2>&1)
  printf '%s\n' "$REC_CHECKED" | sed 's/^/[check] /'
}
rec_got() { printf '%s\n' "$REC_CHECKED" | sed -n "s/^$1=//p" | head -1; }

# rec_within_ms A B: |A| <= B, both decimal milliseconds.
rec_within_ms() { awk -v a="$1" -v b="$2" 'BEGIN { if (a < 0) a = -a; exit !(a != "" && b > 0 && a <= b) }'; }

# rec_content_checks LABEL FILE DELIVERED DROPPED: every frame the board delivered is in
# the file once and in order (the one in flight at the stop may be missing), ffmpeg decodes
# it cleanly, and every beep is within one frame of its second's first frame.
rec_content_checks() {
  local label=$1 file=$2 delivered=${3:-0} dropped=${4:-1}
  e2e_check "$label: ffmpeg decodes the whole file" ffmpeg -v error -xerror -i "$file" -f null -
  rec_check "$file"
  e2e_check_num "$label: the board dropped no frame" "$dropped" -eq 0
  e2e_check_num "$label: the board delivered frames" "$delivered" -gt 60
  e2e_check_num "$label: every frame's number readable" "$(rec_got undecoded)" -eq 0
  e2e_check_eq "$label: the first frame is the run's first" 0 "$(rec_got first_number)"
  e2e_check_num "$label: no frame missing" "$(rec_got gaps)" -eq 0
  e2e_check_num "$label: no frame twice" "$(rec_got repeats)" -eq 0
  e2e_check_num "$label: frames in the file (of $delivered delivered)" "$(rec_got frames)" -ge $(( delivered - 1 ))
  e2e_check_num "$label: no frame the board did not deliver" "$(rec_got frames)" -le "$delivered"
  local frame_ms; frame_ms=$(rec_got frame_ms)
  e2e_check "$label: frame times regular (jitter $(rec_got pts_jitter_ms) ms)" rec_within_ms "$(rec_got pts_jitter_ms)" "$(awk -v f="$frame_ms" 'BEGIN { print f / 2 }')"
  e2e_check_num "$label: a beep for each second" "$(rec_got beeps)" -ge $(( delivered / $(rec_got timecode_rate) - 1 ))
  e2e_check_num "$label: no second without its beep" "$(rec_got unheard_seconds)" -eq 0
  e2e_check_num "$label: no beep away from a second's start" "$(rec_got unmatched_beeps)" -eq 0
  e2e_check "$label: sound within one frame ($frame_ms ms) of the picture: worst $(rec_got worst_offset_ms) ms" \
    rec_within_ms "$(rec_got worst_offset_ms)" "$frame_ms"
  # The encoders' own delays (AAC priming, the Layer II filter bank) are in the times.
  e2e_check "$label: no lasting offset (mean $(rec_got mean_offset_ms) ms)" rec_within_ms "$(rec_got mean_offset_ms)" 3
}

# rec_kill_program: kill -9 of the Kestrel.exe process the test started (not wineserver).
rec_kill_program() {
  local p c todo=("$E2E_PID") found=""
  while [ ${#todo[@]} -gt 0 ]; do
    p=${todo[0]}; todo=("${todo[@]:1}")
    for c in $(ps -o pid= --ppid "$p"); do
      todo+=("$c")
      tr '\0' ' ' <"/proc/$c/cmdline" 2>/dev/null | grep -q 'Kestrel\.exe' && found=$c
    done
  done
  [ -n "$found" ] || return 1
  kill -9 "$found"
}
