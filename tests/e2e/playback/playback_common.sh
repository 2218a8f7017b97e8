# Helpers of the playback tests: panes, the position in pane 502 and the open dialog.
# Source after e2e.sh.

winpath() { echo "Z:${1//\//\\}"; }
# Panes 502, 503, 504 are the last three (pane 501 comes and goes with the busy
# indicator).
pane() { local n; n=$(e2e_status_count); e2e_status_text $((n - 4 + $1)); }
pane502() { pane 1; }
pane504() { pane 3; }
# Position in seconds from pane 502 ("hh:mm:ss / hh:mm:ss"), or -1.
position() {
  local t; t=$(pane502)
  [[ $t =~ ^([0-9]{2}):([0-9]{2}):([0-9]{2})\ /\ ([0-9]{2}):([0-9]{2}):([0-9]{2})$ ]] || { echo -1; return; }
  echo $(( 10#${BASH_REMATCH[1]} * 3600 + 10#${BASH_REMATCH[2]} * 60 + 10#${BASH_REMATCH[3]} ))
}
position_between() { local p; p=$(position); [ "$p" -ge "$1" ] && [ "$p" -le "$2" ]; }
slider() { e2e_probe_get "$1" trackbar "$E2E_HWND/33780"; }
previewing() { [ "$(e2e_button 32785 enabled)" = 1 ]; }

# Opens a file through the open dialog, typing its path.
open_file() {
  e2e_key ctrl+o
  local dlg
  dlg=$(e2e_probe_get hwnd msgbox --pid "$E2E_WPID" --timeout 10000) || { e2e_fail "open dialog shown" "none"; return 1; }
  sleep 0.5
  e2e_type --window "$dlg" "$(winpath "$1")"
  e2e_key --window "$dlg" Return
  e2e_wait_gone "$dlg" 10
}
