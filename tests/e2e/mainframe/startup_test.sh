#!/usr/bin/env bash
# Start-up: one running instance per board, the device option and its settings key, the
# help option.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
e2e_board_install 1
e2e_cleanup_reg "$MF_REG"
mf_prepare_settings 0
mf_prepare_settings 1

# --- One board: a second start brings the running window forward and ends.
e2e_start
first_hwnd=$E2E_HWND first_pid=$E2E_PID first_wpid=$E2E_WPID
e2e_probe post "$first_hwnd" WM_SYSCOMMAND 0xF020 >/dev/null   # SC_MINIMIZE
e2e_check_eq_until "one board: the first window is minimised before the second start" 3 1 \
  e2e_probe_get minimized info "$first_hwnd"
if e2e_spawn "$E2E_KESTREL"; then
  second_wpid=$E2E_WPID
  e2e_check "one board: the second start ends by itself" e2e_wait_exit 15
  e2e_check_eq "one board: the second start ends with code 0" 0 "$E2E_EXIT"
  e2e_check_fails "one board: the second start showed no window of its own" \
    e2e_probe find --pid "$second_wpid" --title-prefix Kestrel
else
  e2e_check_eq "one board: the second start ends at once with code 0" 0 "$E2E_EXIT"
fi
e2e_check_eq "one board: the first window is restored" 0 "$(e2e_probe_get minimized info "$first_hwnd")"
e2e_check_eq "one board: the first window is visible" 1 "$(e2e_probe_get visible info "$first_hwnd")"
e2e_check_eq "one board: the first window is in front" "$first_hwnd" "$(e2e_foreground)"
E2E_PID=$first_pid E2E_WPID=$first_wpid E2E_HWND=$first_hwnd
e2e_check_close "one board: the first instance closes with code 0" 0

# --- Two boards: -d2 runs beside an instance of device 1, on the settings of index 1.
e2e_board_install 2
mf_prepare_settings 1 iXPos=101 iYPos=61 iXSize=1000 iYSize=700
e2e_start
plain_hwnd=$E2E_HWND plain_pid=$E2E_PID plain_wpid=$E2E_WPID
e2e_check_eq "two boards: no option, no device suffix" "$(mf_string 128)" "$(e2e_title)"
e2e_start -d2
suffix=$(mf_string 128)" - "$(mf_printf "$(mf_string 129)" 2)
e2e_check_eq "two boards: -d2 title has the device suffix" "$suffix" "$(e2e_title)"
e2e_check_ne "two boards: -d2 has a window of its own" "$plain_hwnd" "$E2E_HWND"
e2e_check_eq "two boards: -d2 placed from the Dev1 settings" "101,61,1101,761" \
  "$(e2e_probe_get rect info "$E2E_HWND")"
e2e_check_eq_until "two boards: -d2 previews the second board" 10 "V: 1080i59.94   A: 48000Hz" mf_pane_format
e2e_check "two boards: the first instance still runs" e2e_running "$plain_pid"
e2e_check_close "two boards: -d2 closes with code 0" 0
e2e_check_eq "two boards: -d2 saved its format under Dev1" 11 "$(mf_setting 1 iLastVidRes)"
e2e_check_eq "two boards: -d2 saved its placement under Dev1" 101 "$(mf_setting 1 iXPos)"
E2E_PID=$plain_pid E2E_WPID=$plain_wpid E2E_HWND=$plain_hwnd
e2e_check_close "two boards: the first instance closes with code 0" 0

# --- Help: only the help box, whatever else is given; no main window.
help=$(tr -d '\r' <<'TXT'
Kestrel application command line guide:\n-f:\t\tDisplay in full screen.\n-g:\t\tSave a snapshot of the graph in My Document folder.\n-n:\t\tNo preview during recording\n-d1/d2/d3/d4:\tDevice index (For multiple device support\n-a1/a2/a3:\tAudio Renderer used.\n\t\t\t-a1 - Audio not rendered\n\t\t\t-a2 - WaveOut\n\t\t\t-a3 - DirectSound (Default)\n
TXT
)
for args in "-?" "-d2 -? -f"; do
  read -r -a argv <<<"$args"
  e2e_spawn "$E2E_KESTREL" "${argv[@]}" || e2e_fatal "Kestrel.exe $args did not start"
  box=$(e2e_msgbox 15)
  e2e_check_eq "$args: help box caption" "Help" "$(e2e_get caption <<<"$box")"
  e2e_check_eq "$args: help box text" "$help" "$(e2e_get text <<<"$box")"
  e2e_check_fails "$args: no main window" e2e_probe find --pid "$E2E_WPID" --title-prefix Kestrel
  e2e_probe press "$(e2e_get hwnd <<<"$box")" OK >/dev/null
  e2e_check "$args: ends after the box is closed" e2e_wait_exit 15
done

# The execution state is not checked here: Wine keeps SetThreadExecutionState's state per
# process, so no other process can observe the request or its restoration (the instance
# block's counting is tested in tests/win/app).
e2e_finish
