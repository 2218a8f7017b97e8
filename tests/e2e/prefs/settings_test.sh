#!/usr/bin/env bash
# Ctrl+P opens the preferences on the capture page; OK applies always-on-top at once,
# Cancel changes nothing, and the record reaches the registry when the program closes.
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e.sh"

e2e_board_install 1
# No input signal: the dialog needs none, and the program then closes promptly.
e2e_board 0 signal off
e2e_cleanup_reg 'HKCU\SOFTWARE\Larkspur\MRL'

open_settings() {
  e2e_key ctrl+p
  DLG=$(e2e_wait_window 10 --title-exact "Settings") || e2e_fatal "Ctrl+P opened no Settings dialog"
}

e2e_start
e2e_check_eq "main window not topmost at start" 0 "$(e2e_probe_get topmost info "$E2E_HWND")"

e2e_key F1
ABOUT=$(e2e_wait_window 10 --title-exact "About Kestrel") || e2e_fatal "F1 opened no about box"
e2e_check_contains "about box names the program" "Kestrel" "$(e2e_text "$ABOUT/1001")"
e2e_probe press "$ABOUT" 1 >/dev/null
e2e_check "about box closes on OK" e2e_wait_gone "$ABOUT" 5

open_settings
e2e_check_eq "capture page shown first: language list visible" 1 "$(e2e_probe_get visible info "$DLG/1120")"
e2e_check_eq "caption bar names the capture page" "Capture" "$(e2e_text "$DLG/1009")"
e2e_check_eq "always-on-top unticked" 0 "$(e2e_probe_get check check "$DLG/1130")"
e2e_check_eq "language list holds both languages" 2 "$(e2e_probe_get count combo "$DLG/1120")"
e2e_probe check "$DLG/1130" 1 >/dev/null
e2e_probe press "$DLG" 1 >/dev/null
e2e_check "dialog closes on OK" e2e_wait_gone "$DLG" 5
e2e_check_eq_until "always-on-top applied at once" 5 1 e2e_probe_get topmost info "$E2E_HWND"

# Once topmost, the main window no longer gets X keyboard focus from xdotool under
# Wine without a window manager: the second opening goes through the command itself.
e2e_command 32778
DLG=$(e2e_wait_window 10 --title-exact "Settings") || e2e_fatal "the Settings command opened no dialog"
e2e_check_eq "the record now shows always-on-top" 1 "$(e2e_probe_get check check "$DLG/1130")"
e2e_probe check "$DLG/1130" 0 >/dev/null
e2e_probe check "$DLG/1003" 1 >/dev/null
e2e_probe press "$DLG" 2 >/dev/null
e2e_check "dialog closes on Cancel" e2e_wait_gone "$DLG" 5
sleep 0.5
e2e_check_eq "Cancel keeps the window topmost" 1 "$(e2e_probe_get topmost info "$E2E_HWND")"

# A new language is written to KTXLang.ini beside the program and announced a second later.
INI="$(dirname "$E2E_KESTREL")/KTXLang.ini"
cp "$INI" "$E2E_TMP/KTXLang.ini.orig"
trap 'cp "$E2E_TMP/KTXLang.ini.orig" "$INI" 2>/dev/null; _e2e_on_exit' EXIT
ini_select() { iconv -f UTF-16LE -t UTF-8 "$INI" | tr -d '\r\357\273\277' | sed -n 's/^Select=//p'; }
e2e_check_eq "language file selects English" 1 "$(ini_select)"
e2e_command 32778
DLG=$(e2e_wait_window 10 --title-exact "Settings") || e2e_fatal "the Settings command opened no dialog"
e2e_probe combo "$DLG/1120" 1 >/dev/null
e2e_probe press "$DLG" 1 >/dev/null
e2e_check "dialog closes on OK" e2e_wait_gone "$DLG" 5
e2e_check_eq "language file selects Japanese at once" 2 "$(ini_select)"
BOX=$(e2e_msgbox 5) || BOX=""
e2e_check_eq "language notice caption" "Warning" "$(printf '%s\n' "$BOX" | e2e_get caption)"
e2e_check_contains "language notice text" "The language has been changed." "$(printf '%s\n' "$BOX" | e2e_get text)"
e2e_msgbox_press OK 5 >/dev/null || true
cp "$E2E_TMP/KTXLang.ini.orig" "$INI"

e2e_check_close "closes with 0" 0
e2e_check_eq "registry: always-on-top stored" 1 "$(e2e_reg_get 'HKCU\SOFTWARE\Larkspur\MRL\Dev0\General' bAlwaysOnTop)"
e2e_check_eq "registry: cancelled automatic recording not stored" 0 \
  "$(e2e_reg_get 'HKCU\SOFTWARE\Larkspur\MRL\Dev0\Capture' bAutoRecOnVSync)"
e2e_finish
