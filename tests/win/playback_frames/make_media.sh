#!/usr/bin/env bash
# Recordings whose pictures carry their own frame number, written by ffmpeg before
# the frame suites run. The upper left of each 320x240 picture holds twelve bars,
# 20 pixels wide: bar k is white when bit k of the frame number is set, black when
# not; the rest is mid grey (which tells a coded picture from a black screen).
# Usage: make_media.sh OUTDIR
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
[ -f .done ] && exit 0
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
bars() {
  echo "color=c=gray:size=320x240:rate=$1:duration=$2,format=yuv444p,geq=lum='if(lt(X,240)*lt(Y,120),16+219*mod(floor(N/pow(2,floor(X/20))),2),128)':cb=128:cr=128"
}
# 4 s uncompressed YUY2 at 25 fps, as the AVI Mux records without encoders.
ff -f lavfi -i "$(bars 25 4)" -c:v rawvideo -pix_fmt yuyv422 bars_short.avi
# 75 s MJPEG at 10 fps with sound, for the 30-second jumps.
ff -f lavfi -i "$(bars 10 75)" -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=75" \
   -c:v mjpeg -q:v 4 -pix_fmt yuvj422p -c:a pcm_s16le -ac 1 bars_long.avi
touch .done
