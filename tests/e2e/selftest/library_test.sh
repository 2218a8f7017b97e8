#!/usr/bin/env bash
# Proves how the e2e library ends a test: failures give exit 1 with readable lines and a
# summary last, skips give 77, a test that stops early fails, and nothing it started is
# left running.
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e.sh"

TARGET=${PROBE_TARGET:-$KESTREL_BUILD/win/tests/e2e/selftest/ktprobe_target.exe}
LIB=$_E2E_SUPPORT/e2e.sh

# run_inner NAME BODY: runs BODY as a test script of its own; sets OUT and RC.
run_inner() {
  local script=$E2E_TMP/$1.sh
  printf 'source %q\n%s\n' "$LIB" "$2" >"$script"
  OUT=$(E2E_TEST_NAME=$1 PROBE_TARGET=$TARGET bash "$script" 2>&1); RC=$?
  local kept; kept=$(sed -n 's/^scratch folder kept: //p' <<<"$OUT")
  [ -n "$kept" ] && e2e_cleanup_dir "$kept"
  return 0
}

run_inner failing 'e2e_check_eq "same" a a; e2e_check_eq "differs" a b; e2e_finish'
e2e_check_eq "a failed check: exit code 1" 1 "$RC"
e2e_check_contains "a failed check: readable line" "FAIL: differs: expected 'a', got 'b'" "$OUT"
e2e_check_contains "a passed check is listed" "PASS: same" "$OUT"
e2e_check_eq "the summary is the last line" "SUMMARY: failing: 1 passed, 1 failed" "$(tail -n 1 <<<"$OUT")"

run_inner passing 'e2e_check "true" true; e2e_finish'
e2e_check_eq "all checks passed: exit code 0" 0 "$RC"

run_inner empty 'e2e_finish'
e2e_check_eq "no checks at all: a failure" 1 "$RC"

run_inner early 'e2e_check "true" true; exit 3'
e2e_check_ne "stopping before e2e_finish: a failure" 0 "$RC"
e2e_check_contains "stopping early: said so" "ended (code 3) before e2e_finish" "$OUT"
e2e_check_eq "stopping early: still a summary last" "SUMMARY: early: 1 passed, 1 failed" "$(tail -n 1 <<<"$OUT")"

run_inner skipped 'E2E_KTBOARD=/nonexistent/ktboard.exe; e2e_require_board; e2e_check "never" false; e2e_finish'
e2e_check_eq "no board tool: a skip (77)" 77 "$RC"
e2e_check_contains "no board tool: a clear reason" "ktboard.exe is not staged" "$OUT"

run_inner leftover 'e2e_spawn "$PROBE_TARGET" || e2e_fatal "no start"
e2e_wait_window 20 --title-exact "Probe Target" >/dev/null || e2e_fatal "no window"
e2e_check "started" true; e2e_finish'
e2e_check_eq "a program left running: the test itself passed" 0 "$RC"
e2e_check_contains "a program left running: ended by the library" "ending a program the test left running" "$OUT"
e2e_check_eq "a program left running: no process remains" "" "$(_e2e_wpids ktprobe_target.exe)"

run_inner hung 'e2e_spawn "$PROBE_TARGET" || e2e_fatal "no start"
E2E_HWND=$(e2e_wait_window 20 --title-exact "Probe Target") || e2e_fatal "no window"
e2e_command 203; e2e_command 202; e2e_msgbox 5 >/dev/null
e2e_check_close "closes" 0 1; e2e_finish'
e2e_check_eq "a hang behind a message box: a failure" 1 "$RC"
e2e_check_contains "a hang behind a message box: the box is named" \
  'FAIL: closes: still running 1s after WM_CLOSE; killed; dialog: caption=Probe Target text=Disk is full.\nFree some space.' "$OUT"

# A program that never shows a main window: ktprobe itself, which prints its usage and ends.
run_inner nowindow "E2E_KESTREL=$(printf %q "$KTPROBE"); e2e_start; e2e_check 'never' true; e2e_finish"
e2e_check_eq "no main window: a failure" 1 "$RC"
e2e_check_match "no main window: said so" "(did not start|showed no main window)" "$OUT"

e2e_finish
