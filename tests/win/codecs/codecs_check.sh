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
  vsel=v:0
  got=$(ffprobe -v error -count_frames -select_streams $vsel \
        -show_entries stream=width,height,nb_read_frames -of default=nw=1 "${fmt[@]}" "$file")
  frames=$(sed -n "s/^nb_read_frames=//p" <<<"$got")
  for fact in $facts; do
    key=${fact%%=*}; want=${fact#*=}
    case $key in
      minframes) [ "${frames:-0}" -ge "$want" ] || { echo "FAIL $name: $frames frames, expected at least $want"; fail=1; } ;;
      maxframes) [ "${frames:-0}" -le "$want" ] || { echo "FAIL $name: $frames frames, expected at most $want"; fail=1; } ;;
      audiomin|audiomax)
        adur=$(ffprobe -v error -select_streams a:0 -show_entries frame=best_effort_timestamp_time,duration_time -of csv=p=0 "$file" |
               awk -F, 'NR == 1 { s = $1 } $1 != "" { e = $1 + $2 } END { print e - s }')
        echo "  $name: $adur s of sound"
        if [ "$key" = audiomin ]; then cmp='a >= w'; else cmp='a <= w'; fi
        awk -v a="$adur" -v w="$want" "BEGIN { exit !(a != \"\" && $cmp) }" ||
          { echo "FAIL $name: $adur s of sound ($key $want)"; fail=1; } ;;
      startsec)
        vstart=$(ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time -of csv=p=0 "$file" | grep -m1 .)
        astart=$(ffprobe -v error -select_streams a:0 -show_entries frame=best_effort_timestamp_time -of csv=p=0 "$file" | grep -m1 .)
        echo "  $name: video starts at $vstart s, audio at $astart s"
        awk -v a="${astart%,}" -v v="${vstart%,}" -v w="$want" 'BEGIN {d=a-v; if (d<0) d=-d; exit !(a!="" && d<=w)}' ||
          { echo "FAIL $name: audio starts at '$astart', video at '$vstart'"; fail=1; } ;;
      syncsec)
        # End of the last frame; a frame without a duration lasts as long as the one before it.
        frame_end='$1 != "" { d = ($2 != "") ? $2 : (n ? $1 - p : 0); e = $1 + d; if (e > m) m = e; p = $1; n++ } END { print m }'
        # The last decoded audio and video times lie within the allowance of each other.
        vend=$(ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time,duration_time -of csv=p=0 "$file" |
               awk -F, "$frame_end")
        aend=$(ffprobe -v error -select_streams a:0 -show_entries frame=best_effort_timestamp_time,duration_time -of csv=p=0 "$file" |
               awk -F, "$frame_end")
        echo "  $name: video ends at $vend s, audio at $aend s"
        awk -v a="$aend" -v v="$vend" -v w="$want" 'BEGIN {d=a-v; if (d<0) d=-d; exit !(a!="" && d<=w)}' ||
          { echo "FAIL $name: audio ends at '$aend', video at '$vend'"; fail=1; } ;;
      *)
        [ "$key" = errorsok ] && continue
        [ "$key" = frames ] && key=nb_read_frames
        have=$(sed -n "s/^$key=//p" <<<"$got")
        if [ "$have" != "$want" ]; then echo "FAIL $name: $key is '$have', expected '$want'"; fail=1; fi ;;
    esac
  done
  errors=$(ffmpeg -v error -nostdin "${fmt[@]}" -i "$file" -f null - 2>&1)
  # A file cut off mid-write may end in a damaged picture; only its start must play.
  [[ " $facts " == *" errorsok=1 "* ]] && errors=""
  if [ -n "$errors" ]; then echo "FAIL $name: ffmpeg reports: $errors"; fail=1; fi
  echo "checked $name: $(tr '\n' ' ' <<<"$got")"
done < "$dir/expect.txt"
exit $fail
