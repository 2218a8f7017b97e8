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
rec_wait_preview() { e2e_wait_until "${1:-20}" test "$(e2e_button 32785 enabled 2>/dev/null)" = 1; }

# rec_wait_rebuilt [TIMEOUT]: after a failed recording the worker first reports the
# signal as new (the preview goes away), then stable again: wait for the return.
rec_wait_rebuilt() {
  e2e_wait_until 5 test "$(e2e_button 32785 enabled 2>/dev/null)" = 0
  rec_wait_preview "${1:-20}"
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
