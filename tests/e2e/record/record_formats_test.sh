#!/usr/bin/env bash
# Recording in each compressed format through the program, one start for all three:
# MJPEG into the AVI Mux (the video encoder named in the stored settings), then MPEG-2
# and MP4 chosen on the encoder page of the Settings dialog (the codec family is not
# read back from the registry, so the page is the way to it). Each file holds the right
# container and codecs, decodes cleanly, holds every frame the board delivered while
# recording, and keeps the beeps within one frame of the seconds' first frames.
source "$(dirname "${BASH_SOURCE[0]}")/record_common.sh"

rec_require_tools
e2e_board_install 1
e2e_board 0 signal 5 >/dev/null
rec=$E2E_TMP/rec
mkdir -p "$rec"
rec_settings "$rec" "$E2E_TMP" \
  DefVideoCodec "MainConcept MJPG Video Encoder" EncMux DefRecMuxer "AVI Mux" EncMux

probe() { ffprobe -v error -select_streams "$2" -show_entries "stream=$3" -of csv=p=0 "$1" | sed "s/,*$//"; }
container() { ffprobe -v error -show_entries format=format_name -of csv=p=0 "$1"; }

# record LABEL EXT: F5, four seconds, F6; sets FILE, DELIVERED and DROPPED (the board's
# counters of the recording's graph run).
record() {
  local label=$1 ext=$2
  FILE="" DELIVERED=0 DROPPED=1
  rec_watch_start 2 40
  e2e_key F5
  e2e_check_until "$label: F5 records" 10 rec_recording || return 1
  sleep 4
  e2e_key F6
  e2e_check_until "$label: F6 stops, the preview returns" 20 rec_wait_preview 1
  rec_watch_end 20
  DELIVERED=$(rec_watch_run 1 delivered)
  DROPPED=$(rec_watch_run 1 dropped)
  FILE=$(ls -t "$rec"/KT_Rec_*."$ext" 2>/dev/null | head -1)
  e2e_check_match "$label: file KT_Rec_*.$ext" "/KT_Rec_[0-9]{8}_[0-9]{6}\.$ext$" "$FILE"
}

e2e_start
rec_wait_preview 30 || e2e_fatal "no preview: record button stays disabled"

# MJPEG: the stored video encoder name, PCM sound unencoded.
record "MJPEG" avi
e2e_check_eq "MJPEG: AVI container" "avi" "$(container "$FILE")"
e2e_check_eq "MJPEG: MJPG video 720x480" "mjpeg,MJPG,720,480" "$(probe "$FILE" v:0 codec_name,codec_tag_string,width,height)"
e2e_check_match "MJPEG: PCM sound 48 kHz stereo" '^pcm_s(16|24)le,48000,2$' "$(probe "$FILE" a:0 codec_name,sample_rate,channels)"
rec_content_checks "MJPEG" "$FILE" "$DELIVERED" "$DROPPED"

# MPEG-2: the page's format radio; OK; the next recording is a program stream.
rec_encoder_page
e2e_check "page: MPEG-2 chosen shows its group" rec_choose_format 1300 1079
e2e_probe press "$DLG" 1 >/dev/null
e2e_check "page: the dialog closes on OK" e2e_wait_gone "$DLG" 5
record "MPEG-2" mpg
e2e_check_eq "MPEG-2: program stream" "mpeg" "$(container "$FILE")"
e2e_check_eq "MPEG-2: MPEG-2 video 720x480" "mpeg2video,720,480" "$(probe "$FILE" v:0 codec_name,width,height)"
e2e_check_eq "MPEG-2: Layer II sound 48 kHz stereo" "mp2,48000,2" "$(probe "$FILE" a:0 codec_name,sample_rate,channels)"
rec_content_checks "MPEG-2" "$FILE" "$DELIVERED" "$DROPPED"

# MP4, keeping the preview (and so the sound) while recording.
rec_encoder_page
e2e_check_eq "page: the dialog shows MPEG-2 chosen" 1 "$(e2e_probe_get check check "$DLG/1300")"
e2e_check "page: MP4 chosen shows its group" rec_choose_format 1302 1109
e2e_probe check "$DLG/1110" 0 >/dev/null
e2e_probe press "$DLG" 1 >/dev/null
e2e_check "page: the dialog closes on OK" e2e_wait_gone "$DLG" 5
record "MP4" mp4
e2e_check_match "MP4: MP4 container" 'mp4' "$(container "$FILE")"
e2e_check_eq "MP4: H.264 video 720x480" "h264,720,480" "$(probe "$FILE" v:0 codec_name,width,height)"
e2e_check_eq "MP4: AAC sound 48 kHz stereo" "aac,48000,2" "$(probe "$FILE" a:0 codec_name,sample_rate,channels)"
rec_content_checks "MP4" "$FILE" "$DELIVERED" "$DROPPED"

# An interlaced NTSC input (480i59.94, 30000/1001 frames a second, two fields a frame)
# in both program-stream and MP4 recordings.
e2e_board 0 signal 1 >/dev/null
rec_wait_rebuilt 30 || e2e_fatal "no preview of 480i59.94"
sleep 1  # a file name of its own
record "MP4 480i" mp4
e2e_check_eq "MP4 480i: H.264 video 720x480" "h264,720,480" "$(probe "$FILE" v:0 codec_name,width,height)"
rec_content_checks "MP4 480i" "$FILE" "$DELIVERED" "$DROPPED"
rec_encoder_page
rec_choose_format 1300 1079 || e2e_fail "page: MPEG-2 chosen again" "its group stays hidden"
e2e_probe press "$DLG" 1 >/dev/null
e2e_wait_gone "$DLG" 5 || e2e_fatal "the Settings dialog stays open"
record "MPEG-2 480i" mpg
e2e_check_eq "MPEG-2 480i: MPEG-2 video 720x480" "mpeg2video,720,480" "$(probe "$FILE" v:0 codec_name,width,height)"
rec_content_checks "MPEG-2 480i" "$FILE" "$DELIVERED" "$DROPPED"

e2e_check_close "closes with 0" 0
e2e_finish
