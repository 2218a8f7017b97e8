#!/usr/bin/env bash
# Without a board the program reports it and ends with code 1; a board unplugged while
# the program runs closes it through the normal close path, with its settings saved.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
e2e_require_board
e2e_cleanup_reg "$MF_REG"

# --- No board installed.
e2e_board_install 0
mf_prepare_settings 0
e2e_spawn "$E2E_KESTREL" || e2e_fatal "Kestrel.exe did not start"
box=$(e2e_msgbox 20) || e2e_fatal "no message box without a board"
expected=$(mf_printf "$(mf_string 1010)" 0x10000300)'\n\n'$(mf_string 104)
e2e_check_eq "no board: caption string 1009" "$(mf_string 1009)" "$(e2e_get caption <<<"$box")"
e2e_check_eq "no board: string 1010 with the code, then string 104" "$expected" "$(e2e_get text <<<"$box")"
e2e_probe press "$(e2e_get hwnd <<<"$box")" OK >/dev/null
e2e_check "no board: ends after the box" e2e_wait_exit 15
e2e_check_eq "no board: exit code 1" 1 "$E2E_EXIT"

# --- Unplugged while previewing.
e2e_board_install 1
mf_prepare_settings 0 iLastVidRes=11 iLastAudSmplRate=3
e2e_start
mf_wait_format "unplug: previewing first" "V: 1080i59.94   A: 48000Hz" 5
# A change the close must save: the aspect option (stored 1) switched off.
e2e_key ctrl+a
sleep 0.5
e2e_board 0 unplug
box=$(e2e_msgbox 15) || e2e_fatal "no message box after the unplug"
e2e_check_eq "unplug: text 1203" "$(mf_string 1203)" "$(e2e_get text <<<"$box")"
e2e_check_eq "unplug: caption 1025" "$(mf_string 1025)" "$(e2e_get caption <<<"$box")"
e2e_check_eq "unplug: the box is owned by the main window" "$E2E_HWND" "$(e2e_get owner <<<"$box")"
e2e_probe press "$(e2e_get hwnd <<<"$box")" OK >/dev/null
e2e_check "unplug: the program closes" e2e_wait_exit 15
e2e_check_eq "unplug: exit code 0" 0 "$E2E_EXIT"
e2e_check_eq "unplug: settings saved on the way out" 0 "$(mf_setting 0 bMaintainAspRt)"
e2e_check_eq "unplug: the last format saved" 11 "$(mf_setting 0 iLastVidRes)"
e2e_board 0 plug >/dev/null
e2e_finish
