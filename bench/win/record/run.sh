#!/bin/bash
# Records every input format in every recording format through the engine and
# prints a Markdown table: frames the board delivered against frames in the file,
# the CPU used and the write rate; exits 1 when a row lost frames. Needs a finished
# build (scripts/build). Do not source scripts/wine-env in another shell while it
# runs unless KESTREL_ENV_SOURCED=1 is set there: that shell stops the prefix's
# wineserver when it exits.
#   bench/win/record/run.sh [--seconds N] [--cpus LIST] [--formats "19 11 8"]
#                           [--kinds "avi mjpeg mpeg2 mp4"] [--dir FOLDER] [--noaudio] [--keep]
# --keep leaves the recordings in FOLDER (they are deleted after counting otherwise).
# --cpus confines the whole Wine side (wineserver, Wine's services and the
# benchmark) to those CPUs: the prefix's wineserver is stopped and this script
# runs again under taskset, so everything Wine starts inherits the mask.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)

seconds=60 cpus='' formats='19 11 8' kinds='avi mjpeg mpeg2 mp4' dir='' audio='' keep=''
args=("$@")
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --formats) formats=$2; shift 2 ;;
    --kinds) kinds=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --noaudio) audio=noaudio; shift ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--seconds N] [--cpus LIST] [--formats LIST] [--kinds LIST] [--dir FOLDER] [--noaudio] [--keep]" >&2
       exit 2 ;;
  esac
done

source "$root/scripts/lib.sh"
if [ -n "$cpus" ] && [ "${KESTREL_BENCH_CPUS:-}" != "$cpus" ]; then
  export WINEPREFIX=${KESTREL_WINEPREFIX:-$KESTREL_BUILD/wineprefix}
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  KESTREL_BENCH_CPUS=$cpus exec taskset -c "$cpus" "$0" "${args[@]}"
fi

source "$root/scripts/wine-env" || exit 1
exe=$KESTREL_BUILD/win/bench/win/record/record_bench.exe
ktboard=$KESTREL_STAGE/ktboard.exe
[ -f "$exe" ] && [ -f "$ktboard" ] || { echo "build first: scripts/build" >&2; exit 1; }
dir=${dir:-$KESTREL_TMP/record_bench}
mkdir -p "$dir"
windir=$(winepath -w "$dir" 2>/dev/null)

# The wineserver of this prefix: its working folder is the prefix's server folder.
server_dir=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
server_pid() {
  local p
  for p in $(pgrep wineserver); do
    case $(readlink "/proc/$p/cwd" 2>/dev/null) in */"$server_dir") echo "$p"; return ;; esac
  done
}
# User plus system clock ticks of a process.
ticks() { [ -n "$1" ] && awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
hz=$(getconf CLK_TCK)
# FILE: "FRAMES GAPS", the video packets in the file (as ffprobe -count_packets counts
# them) and the frames missing between them by their times, in file order (the
# encoders write no B pictures); a packet without a time is one frame after the last.
video_frames() {
  local rate
  rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of default=nw=1:nk=1 "$1" 2>/dev/null)
  ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 "$1" 2>/dev/null |
    awk -v rate="${rate:-0/1}" '
      BEGIN { split(rate, r, "/"); d = (r[1] > 0) ? r[2] / r[1] : 0 }
      $1 == "" || $1 == "N/A" { n++; if (have) last += d; next }
      { n++; if (have && d > 0) { g = int(($1 - last) / d + 0.5) - 1; if (g > 0) gaps += g } last = $1; have = 1 }
      END { printf "%d %d\n", n, gaps }'
}
field() { printf '%s\n' "$1" | tr ' ' '\n' | sed -n "s/^$2=//p" | head -1; }

wine "$ktboard" install 1 >/dev/null || { echo "ktboard install failed" >&2; exit 1; }
wine "$ktboard" 0 audio 3 >/dev/null
spid=$(server_pid)
disk=$(field "$(wine "$exe" disk "$windir" 2048 2>/dev/null | tr -d '\r')" disk_mbs)

echo "Recording benchmark: $seconds s per row, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "CPUs: ${cpus:-all $(nproc)} (wineserver $spid: $(taskset -pc "$spid" 2>/dev/null | sed 's/.*: //')), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Folder $dir: sequential write rate ${disk:-?} MB/s"
echo
echo '| input | recording | seconds | delivered at stop | delivered in all | board dropped | frames in file | lost | gaps in file | CPU (cores) | busiest thread | wineserver | write MB/s | stop (s) |'
echo '|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|'
fail=0
for f in $formats; do
  wine "$ktboard" 0 signal "$f" >/dev/null || { echo "ktboard signal $f failed" >&2; exit 1; }
  for k in $kinds; do
    t0=$(ticks "$spid"); w0=$(date +%s.%N)
    out=$(wine "$exe" "$f" "$k" "$seconds" "$windir" $audio 2>&1 | tr -d '\r')
    t1=$(ticks "$spid"); w1=$(date +%s.%N)
    line=$(printf '%s\n' "$out" | grep '^format=' | tail -1)
    if [ -z "$line" ]; then
      echo "| $f | $k | failed: $(printf '%s' "$out" | tail -1) |"
      fail=1; continue
    fi
    status=$(wine "$ktboard" 0 status | tr -d '\r')
    delivered=$(printf '%s\n' "$status" | sed -n 's/^frames_delivered=//p')
    bdropped=$(printf '%s\n' "$status" | sed -n 's/^frames_dropped=//p')
    ext=avi; case $k in mpeg2) ext=mpg ;; mp4) ext=mp4 ;; esac
    file=$dir/kestrel_record_bench_${f}_$k.$ext
    # Every video packet's time: their count, and the frames missing between them.
    read -r frames gaps < <(video_frames "$file")
    [ -n "$keep" ] || rm -f -- "$file"
    # Lost: frames the board had delivered when the stop was asked for that are not
    # in the file. Frames delivered while the graph stops may or may not get in.
    atstop=$(field "$line" delivered)
    lost=$((atstop > frames ? atstop - frames : 0))
    [ "$lost" -ne 0 ] || [ "${gaps:-0}" -ne 0 ] || [ "${bdropped:-0}" -ne 0 ] && fail=1
    ws=$(awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$w0" -v e="$w1" 'BEGIN{printf "%.2f", (b-a)/hz/(e-s)}')
    echo "| $(field "$line" format) | $k | $(field "$line" seconds) | $atstop | $delivered | $bdropped | $frames | $lost | $gaps |" \
         "$(field "$line" cpu_cores) | $(field "$line" busiest_thread) | $ws | $(field "$line" write_mbs) |" \
         "$(field "$line" stop_s) |"
  done
done
exit $fail
