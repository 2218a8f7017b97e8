#!/usr/bin/env bash
# Time from process start to the first frame of the live preview, primed (last format
# stored) and unprimed (first run), and the preview's frame rate at 1080p60 and
# 1080i59.94 from the board's counters. Run by hand after scripts/build:
#   bash bench/win/startup/startup_bench.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/e2e/mainframe/common.sh"
e2e_board_install 1

frames() { e2e_board 0 status 2>/dev/null | tr -d '\r' | awk -F= '$1=="frames_delivered"{print $2}'; }
now_ms() { date +%s%3N; }

first_frame() {   # first_frame LABEL [settings...]
  local label=$1; shift
  e2e_cleanup_reg "$MF_REG"
  mf_prepare_settings 0 "$@"
  e2e_board install 1 >/dev/null
  local t0; t0=$(now_ms)
  e2e_start
  local t=""
  for _ in $(seq 1 400); do
    if [ "$(frames)" -gt 0 ] 2>/dev/null; then t=$(now_ms); break; fi
    sleep 0.02
  done
  if [ -n "$t" ]; then
    e2e_pass "$label: first frame $(( t - t0 )) ms after start"
  else
    e2e_fail "$label: no frame within 8 s"
  fi
  e2e_close
}

rate() {   # rate LABEL FORMAT
  e2e_board 0 signal "$2" >/dev/null
  sleep 5
  local a b; a=$(frames); sleep 10; b=$(frames)
  e2e_pass "$1: $(awk -v a="$a" -v b="$b" 'BEGIN{printf "%.2f", (b-a)/10}') frames/s delivered to the preview"
}

first_frame "primed (1080i59.94 stored)" iLastVidRes=11 iLastAudSmplRate=3
first_frame "unprimed (first run)"

mf_prepare_settings 0 iLastVidRes=11 iLastAudSmplRate=3
e2e_board install 1 >/dev/null
e2e_start
rate "1080p60" 19
rate "1080i59.94" 11
e2e_close
e2e_finish
