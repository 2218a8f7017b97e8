#!/usr/bin/env bash
# The staged program starts, shows its main window and ends normally on WM_CLOSE.
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e.sh"

# One simulated board when the board stand-in is staged; without one the program would
# report that no board is present.
if [ -f "$E2E_KTBOARD" ]; then
  e2e_board_install 1
else
  _e2e_say "ktboard.exe is not staged; starting the program without a simulated board"
fi
e2e_cleanup_reg 'HKCU\SOFTWARE\Larkspur\MRL'

e2e_start
e2e_check_match "main window: title begins with Kestrel" '^Kestrel' "$(e2e_title)"
e2e_check_eq "main window: visible" 1 "$(e2e_probe_get visible info "$E2E_HWND")"
e2e_check_fails "no message box" e2e_msgbox 0
e2e_check_close "WM_CLOSE ends the program with exit code 0" 0
e2e_finish
