#!/usr/bin/env bash
# MPEG program streams and MP4 files play through the codec filters with sound: the
# duration and position in pane 502, pause, 30 s jumps, a slider seek, the end of the file
# rewinding, and F6 back to the live preview.
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e.sh"
e2e_board_install 1
dev='HKCU\SOFTWARE\Larkspur\MRL\Dev0'
e2e_cleanup_reg 'HKCU\SOFTWARE\Larkspur\MRL'
e2e_reg_set "$dev" iRegDBVer REG_SZ 4
e2e_reg_set "$dev\\General" iVidRndrType REG_SZ 3

media=$E2E_TMP/media
mkdir -p "$media"
src=(-f lavfi -i testsrc=size=320x240:rate=25:duration=40 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=40)
ffmpeg -hide_banner -loglevel error "${src[@]}" -c:v mpeg2video -b:v 1M -g 12 -bf 2 -c:a mp2 -b:a 128k \
  -f vob "$media/forty.mpg" || e2e_fatal "ffmpeg (mpg) failed"
ffmpeg -hide_banner -loglevel error "${src[@]}" -c:v libx264 -profile:v baseline -g 25 -pix_fmt yuv420p \
  -c:a aac -b:a 128k "$media/forty.mp4" || e2e_fatal "ffmpeg (mp4) failed"
source "$(dirname "${BASH_SOURCE[0]}")/playback_common.sh"

# The default audio renderer (DirectSound): these graphs seek with sound.
e2e_start
e2e_check_until "live preview runs" 20 previewing

for f in forty.mpg forty.mp4; do
  # Whole seconds, as the program shows them (a program stream ends a frame short of 40 s).
  secs=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$media/$f" | cut -d. -f1)
  total=$(printf '00:00:%02d' "$secs")
  open_file "$media/$f"
  e2e_check_until "$f: pane 502 shows position / duration" 10 position_between 0 3
  e2e_check_contains "$f: duration $total" "/ $total" "$(pane502)"
  e2e_check_until "$f: position runs" 6 position_between 2 6
  e2e_key space
  e2e_check_eq_until "$f: pause checked" 3 1 e2e_button 32783 checked
  p=$(position); sleep 1.2
  e2e_check_eq "$f: paused position stays" "$p" "$(position)"
  e2e_key ctrl+Right
  e2e_check_until "$f: Ctrl+Right while paused jumps 30 s" 3 position_between $((p + 30)) $((p + 31))
  e2e_key ctrl+Left
  e2e_check_until "$f: Ctrl+Left jumps back" 3 position_between $p $((p + 1))
  e2e_key space
  e2e_check_until "$f: runs again after the jumps" 4 position_between $((p + 1)) $((p + 4))
  e2e_key ctrl+Right
  e2e_check_until "$f: Ctrl+Right while running" 3 position_between $((p + 30)) $((p + 34))
  e2e_probe trackbar "$E2E_HWND/33780" 37 >/dev/null
  e2e_check_eq_until "$f: end of file rewinds" 10 "00:00:00 / $total" pane502
  e2e_check_eq "$f: play offered after the end" 1 "$(e2e_button 32781 enabled)"
  e2e_key F6
  e2e_check_eq_until "$f: pane 502 cleared" 5 " " pane502
  e2e_check_until "$f: live preview back" 15 previewing
done

e2e_check_close "WM_CLOSE ends the program with exit code 0" 0
e2e_finish
