#!/usr/bin/env bash
# Files written by the AVI Mux and File Writer of the test prefix (recorded by ktavirec
# under Wine) as ffprobe and ffmpeg read them.
set -uo pipefail
tool=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
tmp=$(mktemp -d /tmp/kestrel_avimux.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fails=0
check() {  # name expected actual
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: expected '$2', got '$3'"; fails=$((fails + 1)); fi
}
check_ge() {  # name minimum actual
  if [ "$3" -ge "$2" ] 2>/dev/null; then echo "ok: $1 ($3)"; else echo "FAIL: $1: expected >= $2, got '$3'"; fails=$((fails + 1)); fi
}
record() {  # file args...
  local f=$1; shift
  "$root/scripts/wine-run" "$tool" "Z:${f//\//\\}" "$@"
}
video_frames() { ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
audio_bytes() { ffmpeg -v error -i "$1" -map 0:a -f s16le - | wc -c; }

# Every interleaving mode: every frame and the whole sound (800 samples x 4 bytes a frame).
for mode in 0 1 2 3; do
  f=$tmp/mode$mode.avi
  record "$f" "$mode" 90 320 240 1 0 >/dev/null
  check "mode $mode: video frames" 90 "$(video_frames "$f")"
  check "mode $mode: audio bytes" $((90 * 3200)) "$(audio_bytes "$f")"
  check "mode $mode: reads without errors" "" "$(ffmpeg -v error -i "$f" -f null - 2>&1 | head -3)"
done

# Past 1 GiB: 300 frames of 1080p YUY2 (about 1.2 GB) go into an AVIX part as well.
f=$tmp/big.avi
record "$f" 1 300 1920 1080 1 0 >/dev/null
check_ge "big file size" $((1 << 30)) "$(stat -c %s "$f")"
check "big file: AVIX part" 1 "$(grep -c -a -m1 AVIX "$f" | head -1)"
check "big file: video frames" 300 "$(video_frames "$f")"
check "big file: audio bytes" $((300 * 3200)) "$(audio_bytes "$f")"
rm -f "$f"

# Killed mid-recording (2.5 s into a paced clip): the header and indexes written at the
# last checkpoint (about once a second) make it play to within about a second of the kill.
f=$tmp/cut.avi
record "$f" 1 100000 640 480 1 1 150 >/dev/null
check_ge "cut file: frames in the header" 90 "$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$f")"
check_ge "cut file: frames read" 90 "$(video_frames "$f")"
check "cut file: reads without errors" "" "$(ffmpeg -v error -i "$f" -f null - 2>&1 | head -3)"

# A file that cannot be created and a full disk are graph errors (EC_ERRORABORT = 3), not
# silent losses. The full disk is a 1 MB tmpfs where we may mount one.
out=$(timeout 60 "$root/scripts/wine-run" "$tool" 'Z:\nonexistent_kestrel_dir\x.avi' 1 30 320 240 1 0 2>&1)
check "uncreatable file: error event" "code 3" "$(grep -o 'code [0-9]*' <<<"$out")"
full=$tmp/full
mkdir -p "$full"
if mount -t tmpfs -o size=1m tmpfs "$full" 2>/dev/null; then
  out=$(timeout 60 "$root/scripts/wine-run" "$tool" "Z:${full//\//\\}\\x.avi" 1 60 320 240 1 0 2>&1)
  umount "$full"
  check "full disk: error event" "code 3" "$(grep -o 'code [0-9]*' <<<"$out")"
else
  echo "skip: full disk (no tmpfs mount here)"
fi

[ "$fails" -eq 0 ] && echo PASS || { echo "$fails failed"; exit 1; }
