#!/usr/bin/env bash
# Snapshot with F7, and the record command's refusals: a missing recording folder
# (message 1022 with 0x50000320), a folder nobody may write to (message 108) and a
# drive with less than 1024 MB free (message 1212). After each the preview goes on.
source "$(dirname "${BASH_SOURCE[0]}")/record_common.sh"

e2e_board_install 1
e2e_board 0 signal 5 >/dev/null
mkdir -p "$REC_MOUNT_ROOT"
rec=$REC_MOUNT_ROOT/rec
snaps=$E2E_TMP/snaps
mkdir -p "$snaps"
rec_settings "$rec" "$snaps\\" bEnableExtCtrl 1 Capture iExtCtrlType 1 Capture

e2e_start
rec_wait_preview 30 || e2e_fatal "no preview: record button stays disabled"

# F7: a 24-bit bottom-up BMP of the 720x480 frame, named by the local time.
e2e_key F7
e2e_check_until "F7 writes a snapshot" 5 compgen -G "$snaps/KT_Snap_*.bmp"
snap=$(compgen -G "$snaps/KT_Snap_*.bmp" | head -1)
e2e_check_match "snapshot name" 'KT_Snap_[0-9]{8}_[0-9]{6}\.bmp$' "$snap"
e2e_check_eq "snapshot size" $((54 + 720 * 480 * 3)) "$(stat -c %s "$snap" 2>/dev/null)"
e2e_check_eq "snapshot header: BM, 54, 720x480, 24 bits" "424d 36000000 d0020000 e0010000 1800" \
  "$(od -An -tx1 -v -N30 "$snap" | tr -d ' \n' | sed -E 's/^(.{4}).{16}(.{8}).{8}(.{8})(.{8}).{4}(.{4})$/\1 \2 \3 \4 \5/')"
e2e_check_eq "ffprobe reads it as 720x480 bgr24" "720,480,bgr24" \
  "$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,pix_fmt -of csv=p=0 "$snap")"

# The trigger with iExtCtrlType 1: one snapshot per new non-zero value.
snapcount() { compgen -G "$snaps/KT_Snap_*.bmp" | wc -l; }
sleep 1.1  # names are made to the second
e2e_board 0 trigger 1 >/dev/null
e2e_check_eq_until "trigger 1: a second snapshot" 5 2 snapcount
sleep 1.1
e2e_check_eq "trigger staying at 1: no more" 2 "$(snapcount)"
e2e_board 0 trigger 0 >/dev/null
sleep 0.3
e2e_board 0 trigger 2 >/dev/null
e2e_check_eq_until "trigger 0 then 2: a third" 5 3 snapcount
e2e_board 0 trigger 0 >/dev/null

# A missing folder.
e2e_key F5
text=$(rec_msgbox_text) || e2e_fail "missing folder: message" "no message box"
e2e_check_contains "missing folder: message 1022 with the code" "0x50000320" "$text"
e2e_check "missing folder: preview returns" rec_wait_rebuilt 20

# A folder nobody may write to.
if rec_mount_readonly "$rec"; then
  e2e_key F5
  text=$(rec_msgbox_text) || e2e_fail "read-only folder: message" "no message box"
  e2e_check_contains "read-only folder: message 108" "access to the recording folder was denied" "$text"
  e2e_check_eq "read-only folder: no file" "" "$(ls -A "$rec")"
  e2e_check "read-only folder: preview returns" rec_wait_rebuilt 20
  umount "$rec"
else
  e2e_fail "read-only folder" "this machine refused the read-only bind mount"
fi

# A drive with 100 MB free.
if rec_mount_small "$rec" 100; then
  e2e_key F5
  text=$(rec_msgbox_text) || e2e_fail "small drive: message" "no message box"
  e2e_check_contains "small drive: message 1212" "Recording cannot start" "$text"
  e2e_check_eq "small drive: nothing recorded" "" "$(ls -A "$rec")"
  e2e_check_eq "small drive: still previewing" 1 "$(e2e_button 32785 enabled)"
else
  e2e_fail "small drive" "this machine refused the tmpfs mount"
fi

e2e_check_close "closes with 0" 0
e2e_finish
