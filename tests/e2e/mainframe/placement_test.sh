#!/usr/bin/env bash
# The primed start with a stored format, the placement and the last format saved on
# close and restored by the next start, and placements that are not usable.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
e2e_board_install 1
e2e_cleanup_reg "$MF_REG"

# --- Primed: the stored format builds the preview without waiting for detection.
mf_prepare_settings 0 iLastVidRes=11 iLastAudSmplRate=3
e2e_start
t0=$(_e2e_now_ms)
mf_wait_format "primed: pane 504 shows the stored format" "V: 1080i59.94   A: 48000Hz" 3
elapsed=$(( $(_e2e_now_ms) - t0 ))
_e2e_say "primed: format shown ${elapsed} ms after the window appeared"
e2e_check_num "primed: shown well before the detection cycles end (ms)" "$elapsed" -le 1800
e2e_check_ne "primed: no unstable phase" "$(mf_string 1201)" "$(mf_pane0)"

# First start without a usable placement: centred, room for a 1280x720 picture.
IFS=, read -r l t r b <<<"$(e2e_probe_get rect info "$E2E_HWND")"
IFS=, read -r vl vt vr vb <<<"$(e2e_probe_get rect client "$E2E_HWND/$MF_VIEW_ID")"
e2e_check_eq "no placement: centred horizontally" $(( 1920 / 2 - (r - l) / 2 )) "$l"
e2e_check_eq "no placement: centred vertically" $(( 1080 / 2 - (b - t) / 2 )) "$t"
e2e_check "no placement: the view holds about 1280x720" \
  test $(( vr - vl )) -ge 1272 -a $(( vr - vl )) -le 1284 -a $(( vb - vt )) -ge 712 -a $(( vb - vt )) -le 724

# Full size does not fit the screen for 1080 lines: its key is refused like its button.
e2e_key ctrl+2
sleep 1
e2e_check_eq "ctrl+2 (disabled full size) leaves the window as it was" "$l,$t,$r,$b" \
  "$(e2e_probe_get rect info "$E2E_HWND")"
# Half size (ctrl+1) for 1080 lines, then close: the placement and the format are stored.
e2e_key ctrl+1
e2e_wait_until 3 eval '[ "$(e2e_probe_get rect info "$E2E_HWND")" != "$l,$t,$r,$b" ]'
half=$(e2e_probe_get rect info "$E2E_HWND")
IFS=, read -r vl vt vr vb <<<"$(e2e_probe_get rect client "$E2E_HWND/$MF_VIEW_ID")"
e2e_check "half size: the view holds about 960x540" \
  test $(( vr - vl )) -ge 952 -a $(( vr - vl )) -le 964 -a $(( vb - vt )) -ge 532 -a $(( vb - vt )) -le 544
e2e_board 0 audio 1
e2e_board 0 signal 17
mf_wait_format "1080p50 at 32 kHz: pane 504 follows" "V: 1080p50   A: 32000Hz" 10
e2e_check_close "closes with code 0" 0
IFS=, read -r l t r b <<<"$half"
e2e_check_eq "saved placement" "$l $t $(( r - l )) $(( b - t ))" \
  "$(mf_setting 0 iXPos) $(mf_setting 0 iYPos) $(mf_setting 0 iXSize) $(mf_setting 0 iYSize)"
e2e_check_eq "saved format" "17 1" "$(mf_setting 0 iLastVidRes) $(mf_setting 0 iLastAudSmplRate)"

# --- The next start restores them.
e2e_start
e2e_check_eq "restored placement" "$half" "$(e2e_probe_get rect info "$E2E_HWND")"
mf_wait_format "restored format, primed" "V: 1080p50   A: 32000Hz" 3
e2e_check_close "closes again with code 0" 0

# --- Stored rectangles that are not usable on the primary screen: centred instead.
for case in "-300 100 1000 700:left of the primary screen" "100 100 1920 700:as wide as the screen" \
            "100 1070 1000 700:below the screen"; do
  IFS=' ' read -r x y cx cy <<<"${case%%:*}"
  mf_prepare_settings 0 iXPos="$x" iYPos="$y" iXSize="$cx" iYSize="$cy" iLastVidRes=11 iLastAudSmplRate=3
  e2e_start
  IFS=, read -r l t r b <<<"$(e2e_probe_get rect info "$E2E_HWND")"
  e2e_check_eq "${case#*:}: centred instead" "$(( 1920 / 2 - (r - l) / 2 )),$(( 1080 / 2 - (b - t) / 2 ))" "$l,$t"
  e2e_check_close "${case#*:}: closes with code 0" 0
done
e2e_finish
