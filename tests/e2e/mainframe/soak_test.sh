#!/usr/bin/env bash
# Soak: the signal flips on and off at random intervals for about a minute and a half.
# The program must keep running, come back to the right pane texts whenever the signal
# settles, raise no message box, and keep its handle and memory counts bounded.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
e2e_board_install 1
e2e_cleanup_reg "$MF_REG"
mf_prepare_settings 0 iLastVidRes=11 iLastAudSmplRate=3

SOAK_SECONDS=${SOAK_SECONDS:-80}
SEED=${SOAK_SEED:-$(( $(date +%s) % 32768 ))}
RANDOM=$SEED
_e2e_say "soak: seed $SEED, ${SOAK_SECONDS}s"
FORMAT="V: 1080i59.94   A: 48000Hz"

e2e_start
mf_wait_format "settled: previewing at start" "$FORMAT" 5

# settle N: the signal settles on (even N) or off; the panes must follow.
settle() {
  if [ $(( $1 % 2 )) -eq 0 ]; then
    e2e_board 0 signal 11
    mf_wait_format "settle $1: signal on, pane 504 shows the format" "$FORMAT" 10
    e2e_check_eq_until "settle $1: signal on, pane 0 cleared" 2 " " mf_pane0
  else
    e2e_board 0 signal off
    e2e_check_eq_until "settle $1: signal off, pane 0 shows string 1200" 5 "$(mf_string 1200)" mf_pane0
    e2e_check_eq "settle $1: signal off, pane 504 cleared" " " "$(mf_pane_format)"
  fi
  e2e_check_fails "settle $1: no message box" e2e_msgbox 0
}

# A first round so every object the preview uses has been made once.
flip_round() {
  local n=$1 i
  for i in $(seq 1 "$n"); do
    if [ $(( i % 2 )) -eq 1 ]; then e2e_board 0 signal off; else e2e_board 0 signal 11; fi
    sleep "0.$(( RANDOM % 10 ))$(( RANDOM % 10 ))"
    flips=$((flips + 1))
  done
}
flips=0
flip_round 10
settle 0
handles0=$(e2e_procinfo handles) pagefile0=$(e2e_procinfo pagefile)
_e2e_say "soak: after warm-up handles=$handles0 pagefile=$pagefile0"

end=$(( $(date +%s) + SOAK_SECONDS ))
round=1
while [ "$(date +%s)" -lt $end ]; do
  flip_round $(( 10 + RANDOM % 20 ))
  e2e_running || break
  settle $round
  _e2e_say "soak: $flips flips, handles=$(e2e_procinfo handles) pagefile=$(e2e_procinfo pagefile)"
  round=$((round + 1))
done
settle 0
e2e_check "soak: still running after $flips flips" e2e_running
handles1=$(e2e_procinfo handles) pagefile1=$(e2e_procinfo pagefile)
_e2e_say "soak: at the end handles=$handles1 pagefile=$pagefile1"
e2e_check_num "soak: handle count bounded ($handles0 -> $handles1)" "$handles1" -le $(( handles0 + 20 ))
e2e_check_num "soak: committed memory bounded ($pagefile0 -> $pagefile1)" "$pagefile1" -le $(( pagefile0 + 32 * 1024 * 1024 ))
e2e_check_close "soak: closes with code 0" 0
e2e_finish
