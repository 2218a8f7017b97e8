#!/usr/bin/env bash
# Recording with the default format (the uncompressed choice into "AVI Mux"): F5
# records while the preview goes on, panes 502 and 503 show the time and the
# blinking text, F6 stops; ffprobe reads YUY2 video of the input's size and rate
# and PCM audio at the input's rate with every frame the board delivered. The
# external trigger starts and stops recordings; a drive that fills up stops the
# recording with message 1211.
source "$(dirname "${BASH_SOURCE[0]}")/record_common.sh"

# Wine's own AVI Mux and File Writer cannot record; the stand-ins are .ax files.
served_by_stand_in() {
  wine reg query "HKCR\\CLSID\\$1\\InprocServer32" /ve </dev/null 2>/dev/null | grep -qi '\.ax'
}
served_by_stand_in '{E2510970-F137-11CE-8B67-00AA00A3F1A6}' && served_by_stand_in '{8596E5F0-0DA5-11D0-BD21-00A0C911CE86}' ||
  e2e_skip "the platform AVI Mux and File Writer are not registered"

rec_require_tools
e2e_board_install 1
e2e_board 0 signal 5 >/dev/null
mkdir -p "$REC_MOUNT_ROOT"
rec=$E2E_TMP/rec
mkdir -p "$rec"
REC_VIDEO_KIND=2 rec_settings "$rec\\" "$E2E_TMP" bEnableExtCtrl 1 Capture iExtCtrlType 0 Capture

e2e_start
rec_wait_preview 30 || e2e_fatal "no preview: record button stays disabled"

recording() { test "$(e2e_button 32784 enabled 2>/dev/null)" = 1 && test "$(e2e_button 32785 enabled 2>/dev/null)" = 0; }
newest_avi() { ls -t "$rec"/KT_Rec_*.avi 2>/dev/null | head -1; }

rec_watch_start 2 40
e2e_key F5
e2e_check_until "F5 records" 5 recording
pane_is() { test "$(rec_pane "$1")" = "$2"; }
e2e_check_until "pane 503 blinks the recording text" 3 pane_is 503 "Recording"
e2e_check_until "pane 503 blank phase" 3 pane_is 503 " "
e2e_check_until "pane 503 text again" 3 pane_is 503 "Recording"
e2e_check_match "pane 502: time and free space" '^00:00:0[0-9]\.[0-9]{3}   \([0-9]+ MB\)$' "$(rec_pane 502)"
file=$(newest_avi)
e2e_check_match "file name" "/KT_Rec_[0-9]{8}_[0-9]{6}\.avi$" "$file"
sleep 2
delivered=$(e2e_board 0 status | tr -d '\r' | e2e_get frames_delivered)
dropped=$(e2e_board 0 status | tr -d '\r' | e2e_get frames_dropped)
e2e_key F6
e2e_check_until "F6 stops" 10 rec_wait_preview 1
e2e_check_until "panes 502 and 503 cleared after 2 s" 5 eval 'pane_is 502 " " && pane_is 503 " "' 

probe() { ffprobe -v error -select_streams "$1" -show_entries "stream=$2" -of csv=p=0 "$file"; }
e2e_check_eq "video: YUY2 720x480" "rawvideo,720,480,yuyv422" "$(probe v:0 codec_name,width,height,pix_fmt)"
# The multiplexer writes the rate the frames' timestamps show; the board keeps
# real time, so that is near the nominal 60 fps, not exactly it.
for field in r_frame_rate avg_frame_rate; do
  rate=$(probe v:0 $field)
  e2e_check "video: $field about 60 fps (got $rate)" awk -v r="$rate" 'BEGIN { split(r, f, "/"); exit !(f[2] > 0 && f[1] / f[2] > 59 && f[1] / f[2] < 61) }'
done
e2e_check_match "audio: PCM 48 kHz stereo" '^pcm_s(16|24)le,48000,2$' "$(probe a:0 codec_name,sample_rate,channels)"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$file")
e2e_check_num "no frame dropped by the board" "${dropped:-1}" -eq 0
# The file holds the frames delivered until the status read, and those of the
# moment the stop took.
e2e_check_num "frames: at least those delivered before F6" "${frames:-0}" -ge "${delivered:-1}"
e2e_check_num "frames: no more than half a second beyond" "${frames:-0}" -le $(( ${delivered:-0} + 30 ))
rec_watch_end 20
rec_content_checks "uncompressed" "$file" "$(rec_watch_run 1 delivered)" "$(rec_watch_run 1 dropped)"

# The trigger: 0 -> 1 starts, -> 0 arms, -> 1 stops; a value that stays acts once.
sleep 1  # a new second, so the next recording gets a name of its own
e2e_board 0 trigger 1 >/dev/null
e2e_check_until "trigger 1 records" 5 recording
sleep 0.5
e2e_check "trigger staying at 1 keeps recording" recording
e2e_board 0 trigger 0 >/dev/null
sleep 0.5
e2e_check "trigger 0 keeps recording" recording
e2e_board 0 trigger 1 >/dev/null
e2e_check_until "the next 1 stops" 10 rec_wait_preview 1
e2e_check_eq "two recordings" 2 "$(ls "$rec"/KT_Rec_*.avi | wc -l)"
e2e_board 0 trigger 0 >/dev/null

# Closing the program while it records leaves a complete file.
sleep 1
e2e_key F5
e2e_check_until "records again" 5 recording
sleep 1
file=$(newest_avi)
e2e_check_close "closing while recording ends with 0" 0
e2e_check "closed while recording: the file reads to its end" ffmpeg -v error -xerror -i "$file" -f null -

# So does unplugging the board: the program reports it and closes.
sleep 1
e2e_start
rec_wait_preview 30 || e2e_fatal "no preview on the restart"
e2e_key F5
e2e_check_until "records before the unplug" 5 recording
sleep 1
file=$(newest_avi)
e2e_board 0 unplug >/dev/null
e2e_check "unplug: the removal message" e2e_msgbox_press OK 15
e2e_wait_exit 20
e2e_check_eq "unplug: the program ends with 0" 0 "$E2E_EXIT"
e2e_check "unplugged while recording: the file reads to its end" ffmpeg -v error -xerror -i "$file" -f null -
e2e_board 0 plug >/dev/null

# A drive that fills up: 1060 MB, so the recording itself takes it below 1024 MB.
small=$REC_MOUNT_ROOT/small
if rec_mount_small "$small" 1060; then
  REC_VIDEO_KIND=2 rec_settings "$small" "$E2E_TMP"
  e2e_start
  rec_wait_preview 30 || e2e_fatal "no preview on the second start"
  e2e_key F5
  text=$(rec_msgbox_text) || e2e_fail "drive fills up: message" "no message box"
  e2e_check_contains "drive fills up: message 1211" "Recording has stopped" "$text"
  e2e_check_until "drive fills up: no longer recording" 5 eval 'test "$(e2e_button 32784 enabled)" = 0' 
  f=$(ls "$small"/KT_Rec_*.avi 2>/dev/null | head -1)
  e2e_check "drive fills up: the file reads to its end" ffmpeg -v error -xerror -i "$f" -f null -
  e2e_check_close "closes with 0 after the stop" 0
  umount "$small"
else
  e2e_fail "drive fills up" "this machine refused the tmpfs mount"
fi
e2e_finish
