#!/bin/bash
# Native half of the decoder suites: streams written by ffmpeg, and ffmpeg's own decode of them,
# for the Windows suite to decode and compare (Wine cannot start the Linux tools).
set -eu
dir=$1
mkdir -p "$dir"
ff() { ffmpeg -v error -nostdin -y "$@"; }
# MPEG-2 video with two B pictures between references and open GOPs of 12.
ff -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 60 -c:v mpeg2video -bf 2 -g 12 -q:v 3 \
   -f mpeg2video "$dir/bframes.m2v"
ff -i "$dir/bframes.m2v" -f rawvideo -pix_fmt yuyv422 "$dir/bframes.yuy2"
# Layer II, a 1 kHz tone, 48 kHz stereo at 192 kbit/s.
ff -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=1" -ac 2 -c:a mp2 -b:a 192k -f mp2 "$dir/tone.mp2"
ff -i "$dir/tone.mp2" -f s16le -ac 2 "$dir/tone.pcm"
ls -l "$dir"
