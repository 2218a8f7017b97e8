# Shared by the main-window tests: the language texts, the device settings keys, the
# status panes and the toolbar states of the running program.
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e.sh"

MF_REG='HKCU\SOFTWARE\Larkspur\MRL'
MF_PANE_FORMAT_POS=6   # pane 504, rightmost
MF_PANE_PROGRESS=501
MF_VIEW_ID=59648

# mf_dev_key DEV [SUBKEY]: the settings key of a device index.
mf_dev_key() { echo "$MF_REG\\Dev$1${2:+\\$2}"; }

# mf_string ID: a string of the English language library, as written in lang/enu.rc
# (escapes such as \n kept, which is also how ktprobe prints texts).
mf_string() {
  local root=$KESTREL_ROOT/lang
  awk -v id="$1" -v rcfile="$root/enu.rc" '
    FNR == NR { if ($1 == "#define" && $3 == id) names[$2] = 1; next }
    /^STRINGTABLE/ { table = 1 }
    table && ($1 in names || $1 == id) {
      line = $0; sub(/^[ \t]*[A-Za-z0-9_]+[ \t]+"/, "", line); sub(/"[ \t]*$/, "", line)
      print line; found = 1; exit }
    END { exit !found }' "$root/resource.h" "$root/enu.rc"
}

# mf_printf FORMAT ARGS: a C format of a language string, escapes kept.
mf_printf() { local f=$1; shift; printf "${f//\\/\\\\}" "$@"; }

# mf_prepare_settings DEV [NAME=VALUE ...]: a device key of the current layout whose
# General values are the given ones (the others take their load defaults). Every test
# draws with the VMR7 (kind 2): the EVR refuses the board's YUY2 under Wine.
# Names given as Capture/NAME go to the Capture subkey.
mf_prepare_settings() {
  local dev=$1; shift
  e2e_reg_delete "$(mf_dev_key "$dev")"
  e2e_reg_set "$(mf_dev_key "$dev")" iRegDBVer REG_SZ 4
  e2e_reg_set "$(mf_dev_key "$dev" General)" iVidRndrType REG_SZ 2
  local kv sub name
  for kv in "$@"; do
    name=${kv%%=*}; sub=General
    if [[ $name == */* ]]; then sub=${name%%/*}; name=${name#*/}; fi
    e2e_reg_set "$(mf_dev_key "$dev" "$sub")" "$name" REG_SZ "${kv#*=}"
  done
}

# mf_setting DEV NAME [SUBKEY]: a stored value (REG_SZ text).
mf_setting() { e2e_reg_get "$(mf_dev_key "$1" "${3:-General}")" "$2"; }

mf_format_text() { mf_pane_format; }
# Pane 504 is the rightmost pane; its position moves when pane 501 comes and goes.
mf_pane_format() {
  local out n
  out=$(e2e_probe statusbar "${1:-$E2E_HWND}") || return 1
  n=$(printf '%s\n' "$out" | e2e_get parts) || return 1
  printf '%s\n' "$out" | e2e_get "part$((n - 1))"
}
mf_pane0() { e2e_status_text 0 "${1:-$E2E_HWND}"; }

# mf_busy_shown: the progress control of pane 501 is visible.
mf_busy_shown() {
  [ "$(e2e_probe_get visible info "$(mf_progress_hwnd)")" = 1 ]
}
mf_progress_hwnd() {
  local bar; bar=$(e2e_probe_get hwnd statusbar "$E2E_HWND") || return 1
  e2e_probe children "$bar" | awk '
    /^child[0-9]+\.hwnd=/ { h = substr($0, index($0, "=") + 1) }
    /^child[0-9]+\.class=/ { if (tolower(substr($0, index($0, "=") + 1)) == "msctls_progress32") { print h; found = 1; exit } }
    END { exit !found }'
}

# mf_button_states: "ID:enabled,checked" for every button of the main toolbar, in order.
mf_button_states() {
  e2e_probe toolbar "${1:-$E2E_HWND}" | awk -F= '
    /^button[0-9]+\.toolbar=/ { split($1, a, "."); i = substr(a[1], 7); tb[i] = $2 }
    /^button[0-9]+\.id=/ { split($1, a, "."); i = substr(a[1], 7); id[i] = $2 }
    /^button[0-9]+\.separator=/ { split($1, a, "."); i = substr(a[1], 7); sep[i] = $2 }
    /^button[0-9]+\.enabled=/ { split($1, a, "."); i = substr(a[1], 7); en[i] = $2 }
    /^button[0-9]+\.checked=/ { split($1, a, "."); i = substr(a[1], 7); ck[i] = $2; if (i + 0 > n) n = i + 0 }
    /^toolbar0=/ { first = $2 }
    END { for (i = 0; i <= n; i++) if (tb[i] == first && sep[i] != 1) printf "%s%s:%s,%s", (o++ ? " " : ""), id[i], en[i], ck[i]; print "" }'
}

# mf_check_buttons NAME "ID:E,C ..." [TIMEOUT]: the main toolbar reaches exactly these
# states (every button listed, in toolbar order) within TIMEOUT (update-UI runs when the
# program is idle).
mf_check_buttons() { e2e_check_eq_until "$1" "${3:-3}" "$2" mf_button_states; }

# mf_wait_preview [TIMEOUT]: pane 504 shows a format.
mf_wait_format() { e2e_check_eq_until "$1" "${3:-8}" "$2" mf_pane_format; }

# mf_guard_picture: whether the video renderers of this prefix can draw in a child window
# (the stand-ins under build/platform); without them picture checks are skipped.
mf_have_renderers() { compgen -G "$KESTREL_BUILD/platform/*.ax" >/dev/null; }
