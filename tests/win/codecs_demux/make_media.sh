#!/bin/bash
# Native half of the demultiplexer suite: makes the test files with ffmpeg and writes what
# ffprobe finds in them (facts.txt: "name key=value ..."), since Wine cannot start the Linux tools.
set -eu
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
src=(-f lavfi -i testsrc=size=320x240:rate=25:duration=4 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4)
x264=(-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -b:a 96k)
ff() { ffmpeg -v fatal -nostdin -y "$@"; }
ff "${src[@]}" -c:v mpeg2video -g 12 -b:v 1M -c:a mp2 -b:a 128k -f vob ps_mp2.mpg
ff "${src[@]}" -c:v mpeg2video -g 12 -b:v 1M -c:a pcm_s16be -ac 2 -f vob ps_lpcm.mpg
ff "${src[@]}" -c:v mpeg1video -g 12 -b:v 1M -c:a mp2 -f mpeg ps_mpeg1.mpg
ff "${src[@]}" "${x264[@]}" plain.mp4
ff "${src[@]}" "${x264[@]}" -movflags +faststart faststart.mp4
ff "${src[@]}" "${x264[@]}" -movflags frag_keyframe+empty_moov frag.mp4
# Video only, with B pictures and no edit list: the first picture is shown two frames late.
ff "${src[@]}" -an -c:v libx264 -preset ultrafast -bf 2 -g 25 -pix_fmt yuv420p -use_editlist 0 late.mp4
# Beyond 4 GB: a fragmented file (fragment data addressed from each moof) with a sparse
# 4.3 GB free box between the header and the fragments.
ff "${src[@]}" "${x264[@]}" -movflags frag_keyframe+empty_moov+default_base_moof frag_moof.mp4
python3 - <<'PY'
import struct
d = open('frag_moof.mp4', 'rb').read()
pos = 0
while pos < len(d):
    size, kind = struct.unpack('>I4s', d[pos:pos + 8])
    if size == 1:
        size = struct.unpack('>Q', d[pos + 8:pos + 16])[0]
    pos += size
    if kind == b'moov':
        break
gap = (4 << 30) + (300 << 20)
with open('large.mp4', 'wb') as f:
    f.write(d[:pos])
    f.write(struct.pack('>I4sQ', 1, b'free', gap))
    f.seek(pos + gap)
    f.write(d[pos:])
PY
rm frag_moof.mp4
# Cut-off recordings and files that are no media at all.
cut() { head -c $(( $(stat -c %s "$1") * 6 / 10 )) "$1" > "$2"; }
cut ps_mp2.mpg ps_mp2_cut.mpg
cut frag.mp4 frag_cut.mp4
cut plain.mp4 plain_cut.mp4
head -c 300000 /dev/urandom > random.mpg
cp random.mpg random.mp4
: > empty.mpg
: > empty.mp4

# count and bytes of the elementary stream's packets, the stream's first time and the duration
facts() {
  local f=$1 line="$1"
  for sel in v a; do
    read -r n bytes < <(ffprobe -v error -select_streams $sel:0 -show_entries packet=size -of csv=p=0 "$f" |
                        awk -F, '$1 != "" { n++; s += $1 } END { print n + 0, s + 0 }')
    line+=" ${sel}count=$n ${sel}bytes=$bytes"
  done
  line+=" $(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,start_time -of default=nw=1 "$f" | tr '\n' ' ')"
  line+=" $(ffprobe -v error -show_entries format=duration -of default=nw=1 "$f")"
  echo "$line" >> facts.txt
}
for f in ps_mp2.mpg ps_lpcm.mpg ps_mpeg1.mpg plain.mp4 faststart.mp4 frag.mp4 late.mp4 large.mp4 ps_mp2_cut.mpg frag_cut.mp4; do
  facts "$f"
done
cat facts.txt
