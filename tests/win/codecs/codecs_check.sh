#!/bin/bash
# Linux-side half of the codec suites: checks every stream named in the manifest with ffprobe
# and ffmpeg.
set -u
dir=$1
fail=0
[ -s "$dir/expect.txt" ] || { echo "no manifest in $dir"; exit 1; }
while read -r name facts; do
  file=$dir/$name
  fmt=()
  case $name in *.mjpeg) fmt=(-f mjpeg) ;; esac
  got=$(ffprobe -v error -count_frames -select_streams v:0 \
        -show_entries stream=width,height,nb_read_frames -of default=nw=1 "${fmt[@]}" "$file")
  for fact in $facts; do
    key=${fact%%=*}; want=${fact#*=}
    case $key in frames) key=nb_read_frames ;; esac
    have=$(sed -n "s/^$key=//p" <<<"$got")
    if [ "$have" != "$want" ]; then echo "FAIL $name: $key is '$have', expected '$want'"; fail=1; fi
  done
  errors=$(ffmpeg -v error -nostdin "${fmt[@]}" -i "$file" -f null - 2>&1)
  if [ -n "$errors" ]; then echo "FAIL $name: ffmpeg reports: $errors"; fail=1; fi
  echo "checked $name: $(tr '\n' ' ' <<<"$got")"
done < "$dir/expect.txt"
exit $fail
