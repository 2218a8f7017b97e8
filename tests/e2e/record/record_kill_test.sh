#!/usr/bin/env bash
# A recording the program cannot finish: kill -9 of Kestrel.exe in the middle of an MP4
# and of an MPEG-2 recording. The MP4 multiplexer writes fragments as long as the
# interleave setting (500 ms here) and the program stream is written as it comes, so
# each file plays without error up to about the last second before the kill: its frames
# run from the recording's first without a gap to within a second of the last one the
# board delivered, with the sound in step.
source "$(dirname "${BASH_SOURCE[0]}")/record_common.sh"

rec_require_tools
e2e_board_install 1
e2e_board 0 signal 5 >/dev/null
rec=$E2E_TMP/rec
mkdir -p "$rec"
rec_settings "$rec" "$E2E_TMP" AviMuxIntvlParamDur 500 Capture

# killed LABEL RADIO GROUP EXT: chooses the format on the encoder page, records three seconds
# and kills the program; checks what the file holds.
killed() {
  local label=$1 radio=$2 group=$3 ext=$4
  e2e_start
  rec_wait_preview 30 || e2e_fatal "$label: no preview"
  rec_encoder_page
  rec_choose_format "$radio" "$group" || e2e_fatal "$label: the format's group stays hidden"
  e2e_probe check "$DLG/1110" 0 >/dev/null  # MP4: keep the preview and the sound
  e2e_probe press "$DLG" 1 >/dev/null
  e2e_wait_gone "$DLG" 5 || e2e_fatal "$label: the Settings dialog stays open"
  rec_watch_start 5 40
  e2e_key F5
  e2e_check_until "$label: F5 records" 10 rec_recording || return 1
  sleep 3
  e2e_check "$label: kill -9 of Kestrel.exe" rec_kill_program
  e2e_wait_exit 10
  rec_watch_end 20
  local delivered dropped file frames seconds
  delivered=$(rec_watch_run 1 delivered)
  dropped=$(rec_watch_run 1 dropped)
  file=$(ls -t "$rec"/KT_Rec_*."$ext" 2>/dev/null | head -1)
  e2e_check_match "$label: file KT_Rec_*.$ext" "/KT_Rec_[0-9]{8}_[0-9]{6}\.$ext$" "$file"
  e2e_check_num "$label: the board delivered frames" "${delivered:-0}" -gt 120
  e2e_check_num "$label: the board dropped no frame" "${dropped:-1}" -eq 0
  seconds=$(awk -v n="${delivered:-0}" 'BEGIN { printf "%.2f", n / 60 - 1 }')
  e2e_check "$label: ffmpeg decodes without error up to a second before the kill ($seconds s)" \
    eval 'test -z "$(ffmpeg -v error -nostdin -t "$seconds" -i "$file" -f null - 2>&1)"'
  rec_check --cut "$file"  # the last picture may be cut off
  frames=$(( $(rec_got frames) + 1 ))
  e2e_check_eq "$label: the first frame is the recording's first" 0 "$(rec_got first_number)"
  e2e_check_num "$label: no frame missing" "$(rec_got gaps)" -eq 0
  e2e_check_num "$label: no frame twice" "$(rec_got repeats)" -eq 0
  e2e_check_num "$label: every frame's number readable" "$(rec_got undecoded)" -eq 0
  # About a second: the MP4 file ends with its last whole fragment (one starts at each
  # IDR picture, about every second), behind which the encoder and the interleaving hold
  # a little more.
  e2e_check_num "$label: frames to about a second before the kill ($frames of $delivered)" "${frames:-0}" -ge $(( delivered - 90 ))
  e2e_check_num "$label: beeps heard" "$(rec_got beeps)" -ge 1
  e2e_check_num "$label: no second without its beep" "$(rec_got unheard_seconds)" -eq 0
  e2e_check "$label: sound within one frame of the picture: worst $(rec_got worst_offset_ms) ms" \
    rec_within_ms "$(rec_got worst_offset_ms)" "$(rec_got frame_ms)"
}

killed "MP4" 1302 1109 mp4
sleep 1  # a file name of its own
killed "MPEG-2" 1300 1079 mpg
e2e_finish
