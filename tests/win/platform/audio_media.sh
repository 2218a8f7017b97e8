#!/usr/bin/env bash
# Sound-only recordings for the audio renderer suite, written by ffmpeg.
# Usage: audio_media.sh OUTDIR
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
[ -f .done ] && exit 0
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
# 4 s of a 440 Hz tone, 16-bit stereo at 44.1 kHz.
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=4" -ac 2 -c:a pcm_s16le tone.avi
# The same with a picture (MJPEG, 10 fps), as the program records and plays.
ff -f lavfi -i "testsrc=size=160x120:rate=10:duration=4" -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=4" \
   -c:v mjpeg -q:v 8 -pix_fmt yuvj422p -c:a pcm_s16le -ac 1 picture.avi
touch .done
