#!/usr/bin/env bash
# Ctrl+O opens a recording through the open dialog; pane 502 follows the position, the
# slider seeks, Space pauses, Ctrl+Left/Right jump 30 s, the end rewinds and stops, F6
# brings the live preview back; a file that is not a recording shows message 1010.
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e.sh"
e2e_board_install 1
dev='HKCU\SOFTWARE\Larkspur\MRL\Dev0'
e2e_cleanup_reg 'HKCU\SOFTWARE\Larkspur\MRL'
# VMR7: a renderer that connects under Wine with or without the platform's stand-ins.
e2e_reg_set "$dev" iRegDBVer REG_SZ 4
e2e_reg_set "$dev\\General" iVidRndrType REG_SZ 2

# A one-minute recording: MJPEG picture with a frame counter, PCM sound.
media=$E2E_TMP/media
mkdir -p "$media"
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=320x240:rate=10:duration=60 \
  -f lavfi -i sine=frequency=440:sample_rate=22050:duration=60 -c:v mjpeg -q:v 8 \
  -pix_fmt yuvj422p -c:a pcm_s16le -ac 1 "$media/minute.avi" || e2e_fatal "ffmpeg failed"
head -c 65536 /dev/urandom > "$media/noise.avi"
source "$(dirname "${BASH_SOURCE[0]}")/playback_common.sh"

# With sound and picture: seeking a playing file must leave Stop prompt.
e2e_start
e2e_check_until "live preview runs" 20 previewing
e2e_check_eq "slider disabled before playback" 0 "$(slider enabled)"

open_file "$media/minute.avi"
e2e_check_until "pane 502 shows position / duration" 10 position_between 0 3
e2e_check_contains "duration 00:01:00" "/ 00:01:00" "$(pane502)"
e2e_check_eq "slider enabled" 1 "$(slider enabled)"
e2e_check_eq "slider range 0..60" "0 60" "$(slider min) $(slider max)"
e2e_check_eq "record disabled while playing" 0 "$(e2e_button 32785 enabled)"
e2e_check_eq "play disabled while running" 0 "$(e2e_button 32781 enabled)"
e2e_check_until "position runs" 6 position_between 2 6
e2e_check_until "slider follows the position" 3 [ "$(slider pos)" -ge 2 ]

# Pause and resume with Space.
e2e_key space
e2e_check_eq_until "pause checked" 3 1 e2e_button 32783 checked
p=$(position); sleep 1.5
e2e_check_eq "paused position stays" "$p" "$(position)"
e2e_check_eq "play enabled while paused" 1 "$(e2e_button 32781 enabled)"
e2e_key space
e2e_check_eq_until "pause unchecked" 3 0 e2e_button 32783 checked
e2e_check_until "runs again" 4 position_between $((p + 1)) $((p + 4))

# Jumps of 30 s, clamped to the file.
p=$(position)
e2e_key ctrl+Right
e2e_check_until "Ctrl+Right jumps 30 s" 3 position_between $((p + 30)) $((p + 33))
e2e_key ctrl+Left
e2e_check_until "Ctrl+Left jumps back 30 s" 3 position_between $p $((p + 3))
e2e_key ctrl+Left
e2e_check_until "jump back stops at 0" 3 position_between 0 2

# The slider seeks where it is released.
e2e_probe trackbar "$E2E_HWND/33780" 40 >/dev/null
e2e_check_until "slider release seeks" 3 position_between 40 43
# While the thumb is held the position runs on but the thumb stays with the user.
thumb=$(( $(slider hwnd) )); bar=$(( $(e2e_probe_get parent info "$E2E_HWND/33780") ))
e2e_probe send "$bar" 276 $(( (10 << 16) | 5 )) "$thumb" >/dev/null   # WM_HSCROLL, SB_THUMBTRACK at 10
e2e_probe send "$thumb" 1029 1 10 >/dev/null                           # TBM_SETPOS 10
p=$(position); sleep 1.5
e2e_check_eq "held thumb stays" 10 "$(slider pos)"
e2e_check_until "position runs while the thumb is held" 2 position_between $((p + 1)) $((p + 4))
e2e_probe send "$bar" 276 $(( (10 << 16) | 4 )) "$thumb" >/dev/null   # SB_THUMBPOSITION at 10
e2e_check_until "released thumb seeks" 3 position_between 10 12
e2e_check_until "thumb follows again" 3 [ "$(slider pos)" -ge 10 ]
# Pane 504: the played picture's size and rate, where the renderer reports a rate.
if [[ $(pane504) =~ fps ]]; then
  e2e_check_match "pane 504: size and rate" '^320 x 240 \([0-9]+\.[0-9]{2} fps\)$' "$(pane504)"
fi

# Slow motion: the frame-step interface is the platform's; without it the command is off.
# (A disabled command does not run, so without it the loop is tested on the frame's
# handlers in ui_playback_test.)
if [ "$(e2e_button 32782 enabled)" = 0 ]; then
  e2e_pass "frame step unavailable: the platform's graph cannot step frames"
else
  e2e_command 32782
  e2e_check_eq_until "slow motion: play offered to leave it" 3 1 e2e_button 32781 enabled
  p=$(position); sleep 1.2
  e2e_check_eq "slow motion holds the picture between steps" "$p" "$(position)"
fi
# With a renderer that reports its rate, pane 504 shows the stepping rate.
if [ "$(e2e_button 32782 enabled)" = 1 ] && [[ $(pane504) =~ fps ]]; then
  e2e_check_eq_until "slow speed 0: 5.00 fps" 2 "320 x 240 (5.00 fps)" pane504
  e2e_command 32782
  e2e_check_eq_until "slow speed 1: 1.00 fps" 2 "320 x 240 (1.00 fps)" pane504
  e2e_command 32782
  e2e_check_eq_until "slow speed 2: 0.50 fps" 2 "320 x 240 (0.50 fps)" pane504
  e2e_command 32782
  e2e_check_eq_until "slow speed back to 0" 2 "320 x 240 (5.00 fps)" pane504
fi
p=$(position)
e2e_key ctrl+o
e2e_check_eq_until "play while running: no change" 3 0 e2e_button 32781 enabled
e2e_check_until "normal speed" 4 position_between $((p + 1)) $((p + 4))
e2e_check_fails "no open dialog while playing" e2e_msgbox 0

# The end rewinds and stops; the play command starts from the beginning.
e2e_probe trackbar "$E2E_HWND/33780" 58 >/dev/null
e2e_check_eq_until "end of file rewinds" 8 "00:00:00 / 00:01:00" pane502
e2e_check_eq "slider back at 0" 0 "$(slider pos)"
e2e_check_eq "play offered after the end" 1 "$(e2e_button 32781 enabled)"
sleep 1
e2e_check_eq "stopped at the start" 0 "$(position)"
e2e_key ctrl+o
e2e_check_until "plays from the start without a dialog" 4 position_between 1 3
e2e_check_fails "no open dialog at the restart" e2e_msgbox 0

# F6 ends the playback and the live preview returns.
e2e_key F6
e2e_check_eq_until "pane 502 cleared" 3 " " pane502
e2e_check_until "live preview back" 15 previewing
e2e_check_eq "slider disabled after stop" "0 0" "$(slider enabled) $(slider pos)"

# Random bytes named .avi: message 1010 with its code, then the preview again.
open_file "$media/noise.avi"
box=$(e2e_msgbox 10)
e2e_check_contains "unplayable file: message 1010 with the code" "Error code: 0x" "$(echo "$box" | e2e_get text | e2e_unescape)"
e2e_msgbox_press OK 5
e2e_check_until "preview back after the failed open" 15 previewing

e2e_check_close "WM_CLOSE ends the program with exit code 0" 0
e2e_finish
