#!/bin/bash
# Native half of the AVI Splitter suite: AVI files made by ffmpeg, and what ffprobe finds in
# them (facts.txt: "name key=value ..."), since Wine cannot start the Linux tools.
set -eu
out=$1
tool=$2  # ktavirec: recordings of our AVI Mux (OpenDML indexes)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
rm -rf "$out"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -v fatal -nostdin -y "$@"; }
src=(-f lavfi -i testsrc=size=160x120:rate=25:duration=4 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=4)
ff "${src[@]}" -c:v rawvideo -pix_fmt yuyv422 -c:a pcm_s16le -ac 2 yuy2_pcm.avi
ff "${src[@]}" -c:v mjpeg -q:v 6 -pix_fmt yuvj422p -c:a pcm_s16le -ac 1 mjpeg_pcm.avi
# Cut off mid-write: no index at all, the chunks are found by walking the 'movi' list.
head -c $(( $(stat -c %s mjpeg_pcm.avi) * 6 / 10 )) mjpeg_pcm.avi > mjpeg_cut.avi
# Our AVI Mux: 50 frames of 320x240 YUY2 with PCM, and a paced recording killed after
# 150 frames (indexes from its last checkpoint).
"$root/scripts/wine-run" "$tool" "Z:${out//\//\\}\\own.avi" 1 50 320 240 1 0 >/dev/null
"$root/scripts/wine-run" "$tool" "Z:${out//\//\\}\\own_cut.avi" 1 100000 320 240 1 1 150 >/dev/null || true
head -c 200000 /dev/urandom > random.avi
{ printf 'RIFF\x10\x00\x00\x00AVI '; head -c 64 /dev/zero; } > header_only.avi

facts() {
  local f=$1 line="$1"
  for sel in v a; do
    n=$(ffprobe -v error -select_streams $sel:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$f")
    line+=" ${sel}count=${n:-0}"
  done
  line+=" $(ffprobe -v error -show_entries format=duration -of default=nw=1 "$f")"
  echo "$line" >> facts.txt
}
for f in yuy2_pcm.avi mjpeg_pcm.avi mjpeg_cut.avi own.avi own_cut.avi; do facts "$f"; done
cat facts.txt
