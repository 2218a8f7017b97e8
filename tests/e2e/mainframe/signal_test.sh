#!/usr/bin/env bash
# The main window on a first run, through the signal states of the board: status panes,
# the busy indicator, the toolbar's update-UI states and the preview rebuilt per format.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
e2e_board_install 1
e2e_cleanup_reg "$MF_REG"
mf_prepare_settings 0

NO_SIGNAL=$(mf_string 1200)
UNSTABLE=$(mf_string 1201)
# Main toolbar, left to right: full screen, half size, full size, settings, play, frame
# step, pause, stop, record, snapshot ("ID:enabled,checked").
no_signal_idle="32774:1,0 32775:0,0 32776:0,0 32778:1,0 32781:1,0 32782:0,0 32783:0,0 32784:0,0 32785:0,0 32786:0,0"
no_signal_busy="32774:1,0 32775:0,0 32776:0,0 32778:1,0 32781:0,0 32782:0,0 32783:0,0 32784:0,0 32785:0,0 32786:0,0"
# 1080 lines: the half-size window fits the 1920x1080 screen, the full-size one does not.
preview_1080="32774:1,0 32775:1,0 32776:0,0 32778:1,0 32781:1,0 32782:0,0 32783:0,0 32784:0,0 32785:1,0 32786:1,0"
# 720 and 576 lines: no half size; the full-size window fits.
preview_small="32774:1,0 32775:0,0 32776:1,0 32778:1,0 32781:1,0 32782:0,0 32783:0,0 32784:0,0 32785:1,0 32786:1,0"

# --- First run: no format stored, detection takes about three seconds.
e2e_start
t0=$(_e2e_now_ms)
e2e_check_eq_until "first run: unstable while the counters settle" 3 "$UNSTABLE" mf_pane0
e2e_check_until "first run: the busy indicator shows meanwhile" 2 mf_busy_shown
mf_check_buttons "first run: buttons while busy in no-signal mode" "$no_signal_busy"
e2e_check_eq_until "first run: pane 504 shows the detected format" 8 "V: 1080i59.94   A: 48000Hz" mf_pane_format
elapsed=$(( $(_e2e_now_ms) - t0 ))
_e2e_say "first run: format shown ${elapsed} ms after the window appeared"
e2e_check_num "first run: the format came after the detection cycles (ms)" "$elapsed" -ge 1000
e2e_check_eq "first run: pane 0 cleared" " " "$(mf_pane0)"
e2e_check_fails "first run: busy indicator hidden" mf_busy_shown
mf_check_buttons "preview 1080i: buttons" "$preview_1080"

# --- Signal off: no-signal mode, string 1200, no busy indicator.
e2e_board 0 signal off
e2e_check_eq_until "signal off: pane 0 shows string 1200" 5 "$NO_SIGNAL" mf_pane0
e2e_check_eq "signal off: pane 504 cleared" " " "$(mf_pane_format)"
e2e_check_fails "signal off: busy indicator hidden" mf_busy_shown
mf_check_buttons "signal off: buttons" "$no_signal_idle"

# --- Unstable: string 1201 and the busy indicator inside its pane.
e2e_board 0 signal unstable
e2e_check_eq_until "unstable: pane 0 shows string 1201" 5 "$UNSTABLE" mf_pane0
e2e_check_until "unstable: busy indicator shown" 3 mf_busy_shown
bar=$(e2e_probe_get hwnd statusbar "$E2E_HWND")
e2e_check_eq "unstable: pane 501 is back beside pane 0" 7 "$(e2e_status_count)"
prog=$(e2e_probe_get rect info "$(mf_progress_hwnd)")
pane1_left=$(e2e_probe statusbar "$E2E_HWND" | e2e_get part0.right)
pane1_right=$(e2e_probe statusbar "$E2E_HWND" | e2e_get part1.right)
bar_left=$(e2e_probe_get x client "$bar")
IFS=, read -r pl _ pr _ <<<"$prog"
e2e_check "unstable: the progress control sits inside pane 501" \
  test "$pl" -ge $(( bar_left + pane1_left )) -a "$pr" -le $(( bar_left + pane1_right ))
pos1=$(e2e_probe send "$(mf_progress_hwnd)" 0x408 | e2e_get result)   # PBM_GETPOS
sleep 0.6
pos2=$(e2e_probe send "$(mf_progress_hwnd)" 0x408 | e2e_get result)
e2e_check_ne "unstable: the progress control advances on its own" "$pos1" "$pos2"
mf_check_buttons "unstable: buttons" "$no_signal_busy"

# --- A new format rebuilds the preview for it; the geometry commands follow.
e2e_board 0 audio 2
e2e_board 0 signal 7
mf_wait_format "720p50: pane 504 follows" "V: 720p50   A: 44100Hz" 8
e2e_check_eq "720p50: pane 0 cleared" " " "$(mf_pane0)"
e2e_check_fails "720p50: busy indicator hidden" mf_busy_shown
mf_check_buttons "720p50: buttons" "$preview_small"
e2e_board 0 signal 3
mf_wait_format "576i50: pane 504 follows" "V: 576i50   A: 44100Hz" 10
mf_check_buttons "576i50: buttons" "$preview_small"
e2e_check_fails "no message box raised" e2e_msgbox 0

# --- The full-size command sizes the window for 720x576 video, centred on the screen.
e2e_command 32776

sleep 0.5
IFS=, read -r l t r b <<<"$(e2e_probe_get rect info "$E2E_HWND")"
IFS=, read -r vl vt vr vb <<<"$(e2e_probe_get rect client "$E2E_HWND/$MF_VIEW_ID")"
e2e_check_eq "576i50 full size: centred horizontally" $(( 1920 / 2 - (r - l) / 2 )) "$l"
e2e_check_eq "576i50 full size: centred vertically" $(( 1080 / 2 - (b - t) / 2 )) "$t"
e2e_check "576i50 full size: the view holds 720x576 (within its edge)" \
  test $(( vr - vl )) -ge 712 -a $(( vr - vl )) -le 724 -a $(( vb - vt )) -ge 568 -a $(( vb - vt )) -le 580

# --- Picture: the board's colour bars inside the view (needs renderers that draw into
# a child window: the stand-ins of build/platform).
if mf_have_renderers; then
  e2e_board 0 signal 11
  mf_wait_format "picture: 1080i59.94 again" "V: 1080i59.94   A: 44100Hz" 10
  sleep 1
  e2e_screenshot_client "$E2E_TMP/view.png" "$E2E_HWND/$MF_VIEW_ID"
  size=$(e2e_image_size "$E2E_TMP/view.png"); w=${size%x*}; h=${size#*x}
  # 75% bars, left to right: white, yellow, cyan, green, magenta, red, blue.
  i=0
  for c in 191,191,191 191,191,0 0,191,191 0,191,0 191,0,191 191,0,0 0,0,191; do
    x=$(( w * (2 * i + 1) / 14 - 4 ))
    e2e_check_colour "picture: bar $i" "$c" "$(e2e_mean "$E2E_TMP/view.png" "$x" $(( h / 4 )) 8 8)" 40
    i=$((i + 1))
  done
else
  _e2e_say "picture checks skipped: no video renderer stand-ins in $KESTREL_BUILD/platform (Wine's renderers draw nothing in a child window)"
fi

e2e_check_close "closes with code 0" 0
e2e_finish
