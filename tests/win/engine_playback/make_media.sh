#!/usr/bin/env bash
# Test recordings for the playback suites, written by ffmpeg: a frame counter in
# the picture, a tone in the sound. Usage: make_media.sh OUTDIR
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
[ -f .done ] && exit 0
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
pic() { echo "testsrc=size=160x120:rate=$1:duration=$2"; }
tone() { echo "sine=frequency=440:sample_rate=${2:-48000}:duration=$1"; }
# 4 s uncompressed YUY2 with PCM sound, as the AVI Mux records without encoders.
ff -f lavfi -i "$(pic 25 4)" -f lavfi -i "$(tone 4)" -c:v rawvideo -pix_fmt yuyv422 \
   -c:a pcm_s16le -ac 2 short.avi
# 60 s MJPEG with PCM sound (its stream header names MJPG at offset 112).
ff -f lavfi -i "$(pic 10 60)" -f lavfi -i "$(tone 60 22050)" -c:v mjpeg -q:v 8 -pix_fmt yuvj422p \
   -c:a pcm_s16le -ac 1 minute.avi
# 2 s of picture without sound.
ff -f lavfi -i "$(pic 25 2)" -c:v rawvideo -pix_fmt yuyv422 silent.avi
# Not playable: empty, random bytes, a recording cut in the middle of its data.
: > empty.avi
head -c 65536 /dev/urandom > random.avi
cp random.avi random.mpg
cp random.avi random.mp4
head -c $(( $(stat -c %s short.avi) / 2 )) short.avi > truncated.avi
# An AVI without an extension is still played as AVI.
cp short.avi short_noext
touch .done
