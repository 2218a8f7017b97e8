#!/usr/bin/env bash
# WM_CLOSE posted to every top-level window of the program at once (as a task manager's
# "end task" does, the hidden full-screen window included) ends the program promptly
# with code 0 and its settings saved: after a recording, with the main window first; in
# the full-screen window, with that window first.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
e2e_board_install 1
e2e_board 0 signal 5 >/dev/null
e2e_cleanup_reg "$MF_REG"
REC=$E2E_TMP/rec
mkdir -p "$REC"
mf_prepare_settings 0 "Capture/strRecPath=Z:${REC//\//\\}\\"

# top_windows [REVERSE]: the program's top-level windows, in enumeration order or reversed.
top_windows() {
  e2e_probe windows --pid "$E2E_WPID" --title-prefix Kestrel | sed -n 's/^window[0-9]*\.hwnd=//p' |
    if [ "${1:-}" = reverse ]; then tac; else cat; fi
}
close_all() {
  local list h n=0
  list=$(top_windows "${1:-}")
  for h in $list; do e2e_probe close "$h" >/dev/null && n=$((n + 1)); done
  echo "$n"
}
stopped_recording() { test "$(e2e_button 32785 enabled 2>/dev/null)" = 1; }
recording() { test "$(e2e_button 32784 enabled 2>/dev/null)" = 1; }

# --- After a recording, every window at once, the main window first.
e2e_start
mf_wait_format "preview of 480p60" "V: 480p60   A: 48000Hz" 20
e2e_command 32785
e2e_check_until "recording" 10 recording
sleep 2
e2e_command 32784
e2e_check_until "recording stopped" 10 stopped_recording
e2e_check_num "a file was recorded" "$(ls "$REC" | wc -l)" -eq 1
e2e_check_num "two top-level windows closed" "$(close_all)" -eq 2
e2e_check "the program ends within 10 s" e2e_wait_exit 10
e2e_check_eq "exit code 0" 0 "$E2E_EXIT"
e2e_check_eq "settings saved: last format" 5 "$(mf_setting 0 iLastVidRes)"

# --- In the full-screen window, every window at once, the full-screen window first.
e2e_reg_delete "$(mf_dev_key 0 General)" iLastVidRes
e2e_start
mf_wait_format "preview again" "V: 480p60   A: 48000Hz" 20
e2e_command 32774
e2e_check_until "the full-screen window shows the picture" 5 \
  test "$(e2e_probe_get visible info "$E2E_HWND")" = 0
e2e_check_num "two top-level windows closed" "$(close_all reverse)" -eq 2
e2e_check "the program ends within 10 s" e2e_wait_exit 10
e2e_check_eq "exit code 0" 0 "$E2E_EXIT"
e2e_check_eq "settings saved: last format" 5 "$(mf_setting 0 iLastVidRes)"
e2e_finish
