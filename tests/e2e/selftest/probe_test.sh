#!/usr/bin/env bash
# Proves ktprobe and the e2e library against a program of our own whose windows, controls
# and colours are known: cross-process status-bar and toolbar reads, dialog controls,
# message boxes, screenshots and pixels, keyboard input, the registry helpers, and the
# close / exit-code / hang handling.
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e.sh"

TARGET=${PROBE_TARGET:-$KESTREL_BUILD/win/tests/e2e/selftest/ktprobe_target.exe}
[ -f "$TARGET" ] || e2e_fatal "probe target not built: $TARGET"

e2e_spawn "$TARGET" || e2e_fatal "the probe target did not start"
H=$(e2e_wait_window 20 --title-exact "Probe Target") || e2e_fatal "no probe target window"
E2E_HWND=$H
INFO=$(e2e_probe info "$H")

# --- windows
e2e_check_eq "info: class" KtProbeTarget "$(e2e_get class <<<"$INFO")"
e2e_check_eq "info: pid is the started process" "$E2E_WPID" "$(e2e_get pid <<<"$INFO")"
e2e_check_eq "info: visible" 1 "$(e2e_get visible <<<"$INFO")"
e2e_check_eq "info: window rectangle" 100,100,740,500 "$(e2e_get rect <<<"$INFO")"
e2e_check_match "info: X window" '^0x[0-9a-f]+$' "$(e2e_get xwindow <<<"$INFO")"
e2e_check_eq "windows: both windows of the process" 2 \
  "$(e2e_probe_get windows windows --pid "$E2E_WPID" --visible)"
e2e_check_eq "find: by class and title prefix" "$H" \
  "$(e2e_probe_get hwnd find --class ktprobetarget --title-prefix "Probe T")"
e2e_check_contains "procs: lists the process" "exe=ktprobe_target.exe" "$(e2e_probe procs --exe ktprobe_target.exe)"
start=$(_e2e_now_ms)
e2e_check_fails "find: nothing matches within the time-out" e2e_probe find --title-exact "No Such Window" --timeout 300
e2e_check_num "find: waited for the time-out" $(( $(_e2e_now_ms) - start )) -ge 300
CHILDREN=$(e2e_probe children "$H")
for cls in msctls_statusbar32 ToolbarWindow32 msctls_trackbar32; do
  e2e_check_contains "children: a $cls" "class=$cls" "$CHILDREN"
done
e2e_check_eq "find a child by class" "$(e2e_probe_get hwnd info "$H/400")" "$(e2e_find_child msctls_trackbar32)"
e2e_check_match "client: screen coordinates" $'^x=[0-9]+\ny=[0-9]+\nwidth=632\nheight=373' "$(e2e_probe client "$H")"

# --- status bar (texts read across processes through the target's memory)
SB=$(e2e_probe statusbar "$H")
e2e_check_eq "statusbar: three panes" 3 "$(e2e_get parts <<<"$SB")"
e2e_check_eq "statusbar: pane 0" Ready "$(e2e_get part0 <<<"$SB")"
e2e_check_eq "statusbar: pane 1" "Pane two" "$(e2e_get part1 <<<"$SB")"
e2e_check_eq "statusbar: pane 2, non-ASCII" "Größe ✓" "$(e2e_get part2 <<<"$SB")"
e2e_check_eq "statusbar: pane edges" "200 400 -1" "$(sed -n 's/^part[0-9]\.right=//p' <<<"$SB" | tr '\n' ' ' | sed 's/ $//')"
e2e_check_eq "statusbar: via the status bar's own handle/id" Ready "$(e2e_probe_get part0 statusbar "$H/300")"

# --- toolbar
TB=$(e2e_probe toolbar "$H")
e2e_check_eq "toolbar: four buttons" 4 "$(e2e_get buttons <<<"$TB")"
e2e_check_eq "toolbar: command ids" "101 102 0 103" "$(sed -n 's/^button[0-9]\.id=//p' <<<"$TB" | tr '\n' ' ' | sed 's/ $//')"
e2e_check_eq "toolbar: separator" 1 "$(e2e_get button2.separator <<<"$TB")"
e2e_check_eq "tbstate: 101 enabled" 1 "$(e2e_button 101 enabled)"
e2e_check_eq "tbstate: 102 disabled" 0 "$(e2e_button 102 enabled)"
e2e_check_eq "tbstate: 103 checked" 1 "$(e2e_button 103 checked)"
e2e_probe send "$H" WM_COMMAND 205 >/dev/null
e2e_check_eq "tbstate: 102 enabled after a change" 1 "$(e2e_button 102 enabled)"
e2e_check_eq "tbstate: 103 unchecked after a change" 0 "$(e2e_button 103 checked)"
e2e_check_fails "tbstate: unknown command id" e2e_probe tbstate "$H" 999

# --- trackbar
TK=$(e2e_probe trackbar "$H")
e2e_check_eq "trackbar: range and position" "0 50 20" "$(e2e_get min <<<"$TK") $(e2e_get max <<<"$TK") $(e2e_get pos <<<"$TK")"
e2e_check_eq "trackbar: set position" 33 "$(e2e_probe_get pos trackbar "$H" 33)"
e2e_check_eq "trackbar: the parent heard of the move" "slider=33 end" "$(e2e_status_text 1)"

# --- commands and keys
e2e_command 101
e2e_check_eq_until "command: posted WM_COMMAND handled" 5 "command 101" e2e_status_text 0
e2e_check "key: F5 to the window" e2e_key F5
e2e_check_eq_until "key: the program saw F5" 5 "key F5" e2e_status_text 0
e2e_check_eq "send: a message's result" 0 "$(e2e_probe_get result send "$H" WM_NULL)"

# --- dialog controls
e2e_check_fails "msgbox: none before one is raised" e2e_msgbox 0
e2e_command 201
DLG=$(e2e_msgbox 5) || e2e_fatal "the settings dialog did not open"
D=$(e2e_get hwnd <<<"$DLG")
e2e_check_eq "dialog: caption" "Probe Settings" "$(e2e_get caption <<<"$DLG")"
e2e_check_eq "text: edit control" initial "$(e2e_text "$D/1001")"
e2e_check_eq "settext: edit control" "hello wörld" "$(e2e_probe_get text settext "$D/1001" "hello wörld")"
e2e_check_eq "check: initially clear" 0 "$(e2e_probe_get check check "$D/1002")"
e2e_check_eq "check: set" 1 "$(e2e_probe_get check check "$D/1002" 1)"
e2e_check_eq "check: the dialog heard the click" clicked "$(e2e_text "$D/1006")"
CB=$(e2e_probe combo "$D/1003")
e2e_check_eq "combo: items" "3 Alpha Beta Gamma" "$(e2e_get count <<<"$CB") $(e2e_get item0 <<<"$CB") $(e2e_get item1 <<<"$CB") $(e2e_get item2 <<<"$CB")"
e2e_check_eq "combo: selection" "0 Alpha" "$(e2e_get sel <<<"$CB") $(e2e_get seltext <<<"$CB")"
e2e_check_eq "combo: select by text" 2 "$(e2e_probe_get sel combo "$D/1003" --text Gamma)"
e2e_check_eq "combo: the dialog heard the change" "picked Gamma" "$(e2e_text "$D/1005")"
e2e_check_eq "combo: select by index" Beta "$(e2e_probe_get seltext combo "$D/1003" 1)"
e2e_check_fails "combo: no such item" e2e_probe combo "$D/1003" --text Delta
e2e_check "click: radio button" e2e_probe click "$D/1008"
e2e_check_eq "click: the group moved" "0 1" "$(e2e_probe_get check check "$D/1007") $(e2e_probe_get check check "$D/1008")"
e2e_check_fails "control id that does not exist" e2e_probe text "$D/4242"
e2e_check "press: OK" e2e_probe press "$D" OK
e2e_check "the dialog closes" e2e_wait_gone "$D" 5
e2e_check_eq_until "dialog: the program read every control" 5 \
  "name=hello wörld check=1 combo=1 radio=right" e2e_status_text 2

# --- a dialog driven by the keyboard
e2e_command 201
D=$(e2e_probe_get hwnd msgbox --pid "$E2E_WPID" --timeout 5000) || e2e_fatal "the settings dialog did not open again"
e2e_check "type: into the dialog's focused edit" e2e_type --window "$D" "typed"
e2e_check_eq_until "type: the edit holds the typed text" 5 typed e2e_text "$D/1001"
e2e_check "key: Escape to the dialog" e2e_key --window "$D" Escape
e2e_check_eq_until "key: the dialog was cancelled" 5 cancelled e2e_status_text 2

# --- message boxes
e2e_command 202
MB=$(e2e_msgbox 5) || e2e_fatal "no message box"
e2e_check_eq "msgbox: caption" "Probe Target" "$(e2e_get caption <<<"$MB")"
e2e_check_eq "msgbox: text" 'Disk is full.\nFree some space.' "$(e2e_get text <<<"$MB")"
e2e_check_eq "msgbox: unescaped text" $'Disk is full.\nFree some space.' "$(e2e_get text <<<"$MB" | e2e_unescape)"
e2e_check_eq "msgbox: buttons" "2 6 &Yes 7 &No" "$(e2e_get buttons <<<"$MB") $(e2e_get button0.id <<<"$MB") $(e2e_get button0.text <<<"$MB") $(e2e_get button1.id <<<"$MB") $(e2e_get button1.text <<<"$MB")"
e2e_check_eq "msgbox: owned by the frame" "$H" "$(e2e_get owner <<<"$MB")"
e2e_check_fails "press: unknown button" e2e_probe press "$(e2e_get hwnd <<<"$MB")" Maybe
e2e_check "press: No by its label" e2e_probe press "$(e2e_get hwnd <<<"$MB")" No
e2e_check_eq_until "msgbox: the program got IDNO" 5 "answer=7" e2e_status_text 2
no_box() { ! e2e_msgbox 0 >/dev/null 2>&1; }
e2e_check_until "msgbox: gone after the press" 5 no_box

# --- process counters
e2e_check_num "procinfo: handles counted" "$(e2e_procinfo handles)" -gt 0
e2e_check_num "procinfo: threads" "$(e2e_procinfo threads)" -ge 1
e2e_check_num "procinfo: working set" "$(e2e_procinfo workingset)" -gt 0
before=$(e2e_procinfo handles)
e2e_probe send "$H" WM_COMMAND 206 >/dev/null
e2e_check_num "procinfo: 50 more handles seen" "$(e2e_procinfo handles)" -ge $((before + 50))

# --- usage and failures
e2e_probe tbstate >/dev/null 2>&1; e2e_check_eq "exit code 2 on bad usage" 2 $?
e2e_probe info 0x7ff0 >/dev/null 2>&1; e2e_check_eq "exit code 1 on a missing window" 1 $?
e2e_check_match "one-line error" '^ktprobe: no such window: 0x7ff0$' "$(e2e_probe info 0x7ff0 2>&1)"

# --- screenshots and pixels on the window of known colours
C=$(e2e_probe_get hwnd find --pid "$E2E_WPID" --title-exact "Probe Colour") || e2e_fatal "no colour window"
CW=$(e2e_probe_get width client "$C"); CH=$(e2e_probe_get height client "$C")
shot=$E2E_TMP/colour.png client=$E2E_TMP/colour-client.png
e2e_check "screenshot: window" e2e_screenshot "$shot" "$C"
e2e_check_eq "screenshot: the window as shown is its client area" "${CW}x${CH}" "$(e2e_image_size "$shot")"
e2e_check_colour "pixel: top-left marker" 250,20,30 "$(e2e_pixel "$shot" 0 0)" 0
e2e_check_colour "pixel: fill" 40,160,90 "$(e2e_pixel "$shot" $((CW / 2)) $((CH / 2)))" 0
e2e_check_colour "pixel: bottom-right marker" 20,30,250 "$(e2e_pixel "$shot" $((CW - 1)) $((CH - 1)))" 0
e2e_check "screenshot: client area" e2e_screenshot_client "$client" "$C"
e2e_check_eq "screenshot: client size" "${CW}x${CH}" "$(e2e_image_size "$client")"
e2e_check_colour "client: top-left marker in place" 250,20,30 "$(e2e_pixel "$client" 15 15)" 0
e2e_check_colour "client: fill just past the marker" 40,160,90 "$(e2e_pixel "$client" 16 16)" 0
e2e_check_colour "mean: fill region" 40,160,90 "$(e2e_mean "$client" 40 40 100 80)" 0
e2e_check_colour "mean: half marker, half fill" 145,90,60 "$(e2e_mean "$client" 0 8 32 8)" 1
e2e_check_fails "colour check rejects a wrong colour" _e2e_colour_near 40,160,90 "$(e2e_pixel "$client" 0 0)" 8
e2e_check "screenshot: a child window" e2e_screenshot "$E2E_TMP/track.png" "$H/400"
e2e_check_eq "screenshot: child size" 300x30 "$(e2e_image_size "$E2E_TMP/track.png")"

# --- registry helpers
KEY='HKCU\Software\Larkspur\KestrelE2ESelftest'
e2e_cleanup_reg "$KEY"
e2e_check "reg: set a text" e2e_reg_set "$KEY\\Sub" "Some Name" REG_SZ "two  words here"
e2e_check "reg: set a number" e2e_reg_set "$KEY\\Sub" iCount REG_DWORD 42
e2e_check_eq "reg: read a text" "two  words here" "$(e2e_reg_get "$KEY\\Sub" "Some Name")"
e2e_check_eq "reg: read a number" 0x2a "$(e2e_reg_get "$KEY\\Sub" iCount)"
e2e_check_fails "reg: a missing value" e2e_reg_get "$KEY\\Sub" Missing
e2e_reg_delete "$KEY\\Sub" iCount
e2e_check_fails "reg: a deleted value" e2e_reg_exists "$KEY\\Sub" iCount
e2e_reg_delete "$KEY"
e2e_check_fails "reg: a deleted key" e2e_reg_exists "$KEY"

# --- closing: normal, an exit code of the program's own, a hang
e2e_check_close "close: WM_CLOSE ends the program with code 0" 0
e2e_check_fails "find: a window of an ended process" e2e_probe find --pid "$E2E_WPID" --timeout 100

e2e_spawn "$TARGET" || e2e_fatal "second start failed"
E2E_HWND=$(e2e_wait_window 20 --title-exact "Probe Target") || e2e_fatal "no window on the second start"
e2e_command 204
e2e_check "exit: the program quit by itself" e2e_wait_exit 10
e2e_check_eq "exit: its own exit code" 3 "$E2E_EXIT"

e2e_spawn "$TARGET" || e2e_fatal "third start failed"
E2E_HWND=$(e2e_wait_window 20 --title-exact "Probe Target") || e2e_fatal "no window on the third start"
e2e_command 203
sleep 0.2
e2e_check_fails "hang: a program that ignores WM_CLOSE is reported" e2e_close "$E2E_HWND" 1
e2e_check_eq "hang: it was killed" killed "$E2E_EXIT"
e2e_check_fails "hang: nothing left running" e2e_running
e2e_check_eq "hang: no Windows process left" "" "$(_e2e_wpids ktprobe_target.exe)"

e2e_finish
