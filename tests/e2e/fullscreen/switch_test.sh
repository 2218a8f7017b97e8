#!/usr/bin/env bash
# Alt+Enter moves the live picture into the full-screen window and back, F11 maximises it
# over the monitor, Escape returns (restoring first), dragging the picture moves the window,
# a format change keeps the picture there, closing it ends the program, the main window's
# placement is kept, and "-f" starts maximised.
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e.sh"

e2e_board_install 1
DEV='HKCU\SOFTWARE\Larkspur\MRL\Dev0'
e2e_cleanup_reg 'HKCU\SOFTWARE\Larkspur\MRL'
# VMR7, and the windows kept on top.
e2e_reg_set "$DEV" iRegDBVer REG_SZ 4
e2e_reg_set "$DEV\\General" iVidRndrType REG_SZ 2
e2e_reg_set "$DEV\\General" bAlwaysOnTop REG_SZ 1
e2e_board 0 signal 9 >/dev/null
# With no window manager on the display, Wine leaves a maximised window it manages at its
# old size and the program waits for a manager that never answers; windows Wine places
# itself maximise as on Windows. Read at the program's start, removed at the end.
X11='HKCU\Software\Wine\X11 Driver'
e2e_cleanup_reg "$X11"
e2e_reg_set "$X11" Managed REG_SZ N

# Wine's own windowless renderers draw nothing in our windows; the picture can be looked
# at only with the renderer stand-ins registered in the test prefix.
PICTURE=0
compgen -G "$KESTREL_BUILD/platform/*.ax" >/dev/null && PICTURE=1
[ $PICTURE = 1 ] || _e2e_say "no renderer stand-ins in $KESTREL_BUILD/platform: the picture checks are left out"

field() { e2e_probe_get "$2" info "$1"; }
# rect arithmetic on "l,t,r,b"
rect_h() { local IFS=,; set -- $1; echo $(( $4 - $2 )); }
# picture_in NAME FILE: the board's colour bars (grey, green, blue at 5 %, 50 %, 95 % across,
# a fifth of the way down) fill the picture.
picture_in() {
  [ $PICTURE = 1 ] || return 0
  local size w h; size=$(e2e_image_size "$2"); w=${size%x*}; h=${size#*x}
  local y=$(( h / 5 ))
  e2e_check_colour "$1: grey bar" 191,191,191 "$(e2e_pixel "$2" $(( w / 20 )) $y)" 24
  e2e_check_colour "$1: green bar" 0,191,0 "$(e2e_pixel "$2" $(( w / 2 )) $y)" 24
  e2e_check_colour "$1: blue bar" 0,0,191 "$(e2e_pixel "$2" $(( w * 19 / 20 )) $y)" 24
}
# full_screen_hwnd: the program's other top-level window titled like the main window.
full_screen_hwnd() {
  e2e_probe windows --pid "$E2E_WPID" --title-prefix Kestrel |
    sed -n 's/^window[0-9]*\.hwnd=//p' | grep -vx "$E2E_HWND" | head -n 1
}
# format_shown: the input format pane's text, wherever the busy pane left it.
format_shown() { e2e_probe statusbar "$E2E_HWND" | sed -n 's/^part[0-9]*=\(V: .*\)/\1/p'; }
visible() { [ "$(field "$1" visible)" = "$2" ]; }
# rect_move "l,t,r,b" DX DY / rect_bottom "l,t,r,b" DB
rect_move() { local IFS=,; set -- $1 $2 $3; echo "$(( $1 + $5 )),$(( $2 + $6 )),$(( $3 + $5 )),$(( $4 + $6 ))"; }
rect_bottom() { local IFS=,; set -- $1 $2; echo "$1,$2,$3,$(( $4 + $5 ))"; }

e2e_start
e2e_check_eq_until "preview of the 720p60 input" 20 "V: 720p60   A: 48000Hz" format_shown
MAIN_RECT=$(field "$E2E_HWND" rect)
MAIN_CLIENT=$(field "$E2E_HWND" client)
e2e_check_fails "no message box" e2e_msgbox 0
[ -n "$MAIN_RECT" ] && [ -n "$MAIN_CLIENT" ] || e2e_fatal "no rectangles of the main window"
_e2e_say "main window $MAIN_RECT, client $MAIN_CLIENT"
BARS=$(( $(rect_h "$(field "$E2E_HWND/59392" rect)") + $(rect_h "$(field "$E2E_HWND/59393" rect)") ))
sleep 1
e2e_screenshot_client "$E2E_TMP/view.png" "$E2E_HWND/59648"
picture_in "main window" "$E2E_TMP/view.png"

# --- Alt+Enter: the picture moves into a window over the view's place
e2e_key alt+Return
e2e_check_until "Alt+Enter hides the main window" 5 visible "$E2E_HWND" 0
FS=$(full_screen_hwnd)
e2e_check_eq "a second window shows the picture" 1 "$(field "$FS" visible)"
e2e_check_eq "full-screen window: its client area takes the view's place" \
  "$(rect_bottom "$MAIN_CLIENT" -$BARS)" "$(field "$FS" client)"
e2e_check_eq "full-screen window: kept on top" 1 "$(field "$FS" topmost)"
e2e_check_eq "full-screen window: not maximised" 0 "$(field "$FS" maximized)"
e2e_check_eq "full-screen window: no caption, a sizing border" 0x40000 \
  "$(printf '0x%x' $(( $(field "$FS" style) & 0xC40000 )))"
sleep 1
e2e_screenshot_client "$E2E_TMP/full.png" "$FS"
picture_in "full-screen window" "$E2E_TMP/full.png"

# --- dragging the picture moves the window
FS_RECT=$(field "$FS" rect)
IFS=, read -r l t r b <<<"$(field "$FS" client)"
x=$(( (l + r) / 2 )) y=$(( (t + b) / 2 ))
xdotool mousemove $x $y mousedown 1 sleep 0.2 mousemove $((x + 40)) $((y + 30)) sleep 0.2 \
  mousemove $((x + 100)) $((y + 60)) sleep 0.2 mouseup 1
e2e_check_eq_until "dragging the picture moves the window" 5 "$(rect_move "$FS_RECT" 100 60)" field "$FS" rect

# --- Escape returns to the main window at the new place
e2e_key --window "$FS" Escape
e2e_check_until "Escape shows the main window again" 5 visible "$E2E_HWND" 1
e2e_check_eq "Escape hides the full-screen window" 0 "$(field "$FS" visible)"
MOVED=$(rect_move "$MAIN_RECT" 100 60)
e2e_check_eq "main window: around the full-screen window's picture" "$MOVED" "$(field "$E2E_HWND" rect)"
e2e_check_eq "main window: kept on top on return" 1 "$(field "$E2E_HWND" topmost)"
sleep 1
e2e_screenshot_client "$E2E_TMP/view-back.png" "$E2E_HWND/59648"
picture_in "main window after Escape" "$E2E_TMP/view-back.png"

# --- F11: maximised over the monitor; Escape restores, then returns
e2e_key F11
e2e_check_until "F11 hides the main window" 5 visible "$E2E_HWND" 0
e2e_check_eq "F11: the full-screen window shows" 1 "$(field "$FS" visible)"
e2e_check_eq "F11: maximised" 1 "$(field "$FS" maximized)"
e2e_check_eq "F11: its picture covers the monitor" "0,0,1920,1080" "$(field "$FS" client)"
sleep 1
e2e_screenshot_client "$E2E_TMP/full-max.png" "$FS"
e2e_check_eq "F11: the screenshot is the whole monitor" 1920x1080 "$(e2e_image_size "$E2E_TMP/full-max.png")"
picture_in "maximised window" "$E2E_TMP/full-max.png"
# A click on the maximised picture does not move it.
xdotool mousemove 960 540 mousedown 1 sleep 0.2 mousemove 1000 600 sleep 0.2 mouseup 1
sleep 0.5
e2e_check_eq "a drag on the maximised picture leaves it" "0,0,1920,1080" "$(field "$FS" client)"
e2e_key --window "$FS" Escape
e2e_check_until "Escape from the maximised window returns" 5 visible "$E2E_HWND" 1
e2e_check_eq "the main window takes the restored rectangle" "$MOVED" "$(field "$E2E_HWND" rect)"
e2e_check_eq "the full-screen window is restored and hidden" "0 0" "$(field "$FS" maximized) $(field "$FS" visible)"

# --- a format change while full screen keeps the picture in the full-screen window
e2e_key alt+Return
e2e_check_until "Alt+Enter again" 5 visible "$FS" 1
e2e_board 0 signal 16 >/dev/null
e2e_check_eq_until "the new input format is taken" 20 "V: 1080p30   A: 48000Hz" format_shown
e2e_check_eq "the main window stays hidden" 0 "$(field "$E2E_HWND" visible)"
sleep 1
e2e_screenshot_client "$E2E_TMP/full-1080.png" "$FS"
picture_in "full-screen window after the format change" "$E2E_TMP/full-1080.png"

# --- closing the full-screen window ends the program and keeps the placement
e2e_probe close "$FS" >/dev/null
e2e_check "closing the full-screen window ends the program" e2e_wait_exit 15
e2e_check_eq "exit code 0" 0 "$E2E_EXIT"
IFS=, read -r l t r b <<<"$MOVED"
e2e_check_eq "the main window's placement is saved" "$l $t $((r - l)) $((b - t))" \
  "$(for v in iXPos iYPos iXSize iYSize; do e2e_reg_get "$DEV\\General" $v; done | tr '\n' ' ' | sed 's/ $//')"

# --- "-f": maximised soon after the main window
e2e_reg_set "$DEV\\General" bAlwaysOnTop REG_SZ 0
e2e_start -f
FS=$(full_screen_hwnd)
full_screen_up() { [ "$(field "$FS" maximized) $(field "$FS" visible) $(field "$E2E_HWND" visible)" = "1 1 0" ]; }
e2e_check_until "-f: the full-screen window is shown maximised" 3 full_screen_up
e2e_check_eq "-f: not on top without the setting" 0 "$(field "$FS" topmost)"
e2e_check_eq_until "-f: the preview runs" 20 "V: 1080p30   A: 48000Hz" format_shown
sleep 1
e2e_screenshot_client "$E2E_TMP/full-f.png" "$FS"
picture_in "-f window" "$E2E_TMP/full-f.png"
e2e_key --window "$FS" alt+Return
e2e_check_until "-f: Alt+Enter returns to the main window" 5 visible "$E2E_HWND" 1
e2e_check_close "the main window closes normally" 0
e2e_finish
