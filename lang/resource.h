// Resource and control identifiers of the language libraries KTXLang_<code>.dll.
// Plain #defines only: this header is read by windres as well as by the C++ code.
#ifndef KESTREL_LANG_RESOURCE_H
#define KESTREL_LANG_RESOURCE_H

#ifndef IDC_STATIC
// Defined only if the Windows headers have not already done so, which avoids a redefinition.
// Controls carrying -1 cannot be told apart by id, so a label that has to be found at run time
// needs a number of its own.
#define IDC_STATIC                  (-1)
#endif

// ---- Frame, icon, menu, title ---------------------------------------------------
#define IDR_MAINFRAME               128   // icon, menu and title string of the main frame
// Same number as IDR_MAINFRAME on purpose: the frame's title is string 128. Resource numbers are
// separate per resource type, so a string, an icon and a menu can share one.
#define IDS_APP_TITLE               128   // "Kestrel"
// A printf-style format taking one int. A translation may move the %d but has to keep exactly one.
// The number is also that of the dialog IDD_PREFS, which is no clash between a string and a
// dialog.
#define IDS_DEVICE_FMT              129   // "Device %d"

// ---- Toolbars and bitmaps -------------------------------------------------------
#define IDR_PLAYBACK_BAR            132   // toolbar resource and its image strip (bitmap 132)
#define IDB_MAIN_TOOLBAR            147   // image strip of the main toolbar
// Size of one cell of the strip. Image n starts at x = 16 * n, so IMG_RECORD (4) starts at x = 64
// and the ten images take a strip 160 by 15 pixels.
#define KESTREL_TOOLBAR_IMAGE_CX    16
#define KESTREL_TOOLBAR_IMAGE_CY    15

// Image order of bitmap 147.
#define IMG_FULLSCREEN              0
// These are positions in the strip, counted from 0, not resource ids. Reordering the bitmap means
// renumbering them in step.
#define IMG_PLAY                    1
#define IMG_PAUSE                   2
#define IMG_STOP                    3
#define IMG_RECORD                  4
#define IMG_SETTINGS                5
#define IMG_SNAPSHOT                6
#define IMG_FRAMESTEP               7
#define IMG_HALFSIZE                8
#define IMG_FULLSIZE                9
// One more than the last index. A new image goes at the end of the strip, takes the value 10 and
// raises this to 11.
#define IMG_MAIN_COUNT              10

// ---- Cursors: the four sizing corners with the aspect ratio held -----------------
#define IDC_ASPECT_BOTTOMRIGHT      138
// 138 and 141 are dialog numbers as well (IDD_PAGE_ABOUT and IDD_PAGE_ENCMUX). Cursors and dialogs
// are looked up by type, so the overlap is harmless.
#define IDC_ASPECT_TOPLEFT          139
#define IDC_ASPECT_TOPRIGHT         140
#define IDC_ASPECT_BOTTOMLEFT       141

// ---- Accelerators ----------------------------------------------------------------
#define IDR_ACCELERATORS            144

// ---- Dialog templates -------------------------------------------------------------
#define IDD_ABOUTBOX                100
#define IDD_PREFS                   129
#define IDD_PAGE_CAPTURE            135
#define IDD_PAGE_ABOUT              138
#define IDD_PAGE_ENCMUX             141

// ---- Commands ----------------------------------------------------------------------
#define ID_VIEW_FULLSCREEN          32774
// Command ids arrive in the low 16 bits of WM_COMMAND's wParam, so a new one has to stay below
// 65536. Menus and accelerators compiled into a language library hold the plain numbers, so a
// renumbering needs the libraries and the program rebuilt together.
#define ID_VIEW_HALFSIZE            32775
#define ID_VIEW_FULLSIZE            32776
#define ID_VIEW_KEEPASPECT          32777
#define ID_SETTINGS                 32778
#define ID_PLAY                     32781
#define ID_FRAMESTEP                32782
#define ID_PAUSE                    32783
#define ID_STOP                     32784
#define ID_RECORD                   32785
#define ID_SNAPSHOT                 32786
#define ID_AUTOREC_STATE            32881
#define ID_NOTHING                  33001
#define ID_PLAY_SLIDER              33780   // control id of the playback position slider
// From here to ID_SNAPSHOT_2 the second id is the first plus 1220, as in 32781 + 1220 = 34001.
// ID_SETTINGS_2 does not follow that rule (32778 against 34014), so a handler cannot map it by the
// same offset.
#define ID_PLAY_2                   34001   // second ids of the same actions
#define ID_FRAMESTEP_2              34002
#define ID_PAUSE_2                  34003
#define ID_STOP_2                   34004
#define ID_RECORD_2                 34005
#define ID_SNAPSHOT_2               34006
#define ID_JUMP_BACK                34010
// 34011 is not assigned, so the two jump commands do not form a consecutive pair.
#define ID_JUMP_FORWARD             34012
#define ID_VIEW_FULLSCREEN_MAX      34013
#define ID_SETTINGS_2               34014
#ifndef ID_APP_ABOUT
// Guarded because MFC's own resource header defines the same name with the same value, 0xE140.
#define ID_APP_ABOUT                57664
#endif

// ---- Status bar panes (default texts give the default widths) --------------------
#define ID_PANE_PROGRESS            501
// The panes run without a gap from 501 to 507, clear of the IDS_ numbers on both sides.
#define ID_PANE_TIME                502
#define ID_PANE_RECTEXT             503
#define ID_PANE_FORMAT              504
#define ID_PANE_SPARE               505
#define ID_PANE_SIGNAL              506
#define ID_PANE_ICON                507

// ---- Strings -----------------------------------------------------------------------
#define IDS_OLE_INIT_FAILED         100
// Strings share one number space within a library, so an IDS_ value may not repeat another one. It
// may equal a control id: 1006 is both IDS_PAGE_CAPTURE and IDC_CAP_SNAPBROWSE.
#define IDS_BROWSE_RECFOLDER        101
#define IDS_BROWSE_SNAPFOLDER       102
#define IDS_NO_BOARD_ADVICE         104
// The three targets run parallel to their controls at a distance of 976: 105 belongs to 1081, 106
// to 1082 and 107 to 1083. Keep both runs in the same order.
#define IDS_LINK_HOME               105   // target of about-page link 1081
#define IDS_LINK_SUPPORT            106   // target of about-page link 1082
#define IDS_LINK_UPDATES            107   // target of about-page link 1083
#define IDS_REC_ACCESS_DENIED       108
#define IDS_PAGE_CAPTURE            1006
#define IDS_PREFS_TITLE             1007
#define IDS_OPEN_FILTER_NAME        1008
#define IDS_MSG_CAPTION             1009
#define IDS_ERROR_CODE_FMT          1010
#define IDS_AUTOREC_WAITING         1011
#define IDS_ASK_KEEP_AUTOREC        1012
#define IDS_ASK_KEEP_AUTOREC_CAP    1013
#define IDS_RECORDING               1014
#define IDS_PAGE_ENCMUX             1015
#define IDS_AUDIO_ENCODER           1016
#define IDS_VIDEO_ENCODER           1017
#define IDS_MULTIPLEXER             1018
#define IDS_PROPERTIES              1019
#define IDS_FILE_TYPE               1020
#define IDS_NO_ENCODER              1021
#define IDS_REC_FAILED_FMT          1022
#define IDS_WARNING_CAPTION         1025
#define IDS_RENDERER_FAILED         1026
#define IDS_RECORDING_ALT           1027
#define IDS_MJPEG_QUALITY           1028
#define IDS_NO_SIGNAL               1200
#define IDS_SIGNAL_UNSTABLE         1201
#define IDS_PAGE_ABOUT              1202
#define IDS_DEVICE_REMOVED          1203
#define IDS_RECOMMENDED             1204
#define IDS_LANGUAGE_CHANGED        1206
#define IDS_DRIVER_MISMATCH         1207
#define IDS_PREVIEW_RUN_FAILED      1208
#define IDS_FORMAT_UNSUPPORTED      1209
#define IDS_DISK_FULL_STOPPED       1211
#define IDS_DISK_LOW_REFUSED        1212
#define IDS_HD_CONNECT_FAILED       1213

// ---- About box (dialog 100) -------------------------------------------------------
#define IDC_ABOUT_ICON              1000
// Control ids need to be unique only within their own dialog. 1001 is the name here and
// IDC_CAP_RECPATH on the capture page.
#define IDC_ABOUT_NAME              1001
#define IDC_ABOUT_COPYRIGHT         1002

// ---- Preferences dialog (dialog 129) ------------------------------------------------
#define IDC_PREFS_PAGE_FRAME        1004
// 1009 is also IDC_CAP_AUTOSNAP and 1004 is also IDC_CAP_QUALITY, so a lookup has to start from
// the window of the dialog that is meant, not from whichever one is at hand.
#define IDC_PREFS_CAPTION           1009
#define IDC_PREFS_TREE              1010
#define IDC_PREFS_HELP              1011

// ---- Capture page (dialog 135) --------------------------------------------------------
#define IDC_CAP_RECPATH             1001
#define IDC_CAP_RECBROWSE           1002
#define IDC_CAP_AUTOREC             1003
#define IDC_CAP_QUALITY             1004
#define IDC_CAP_SNAPPATH            1005
#define IDC_CAP_SNAPBROWSE          1006
#define IDC_CAP_INTERVAL_SPIN       1007
#define IDC_CAP_INTERVAL_EDIT       1008   // buddy of the spin control
#define IDC_CAP_AUTOSNAP            1009
// From 1120 up, the capture page's numbers interleave with those of the encoder page without
// repeating one: 1120 here, 1121 to 1126 there, 1127 here again.
#define IDC_CAP_LANGUAGE            1120
#define IDC_CAP_DEFAULTS            1026
#define IDC_CAP_QUALITY_TEXT        1027
// The three renderer choices have consecutive ids, so a call that takes a first and a last id
// covers exactly these; 1130 already belongs to another control.
#define IDC_CAP_VMR7                1127
#define IDC_CAP_VMR9                1128
#define IDC_CAP_EVR                 1129
#define IDC_CAP_ONTOP               1130
// The choice number is the id minus 1132, giving 0 to 2.
#define IDC_CAP_AUDIO0              1132
#define IDC_CAP_AUDIO1              1133
#define IDC_CAP_AUDIO2              1134

// ---- About page (dialog 138) ----------------------------------------------------------
#define IDC_LINK_HOME               1081
// The ids of this page, 1081 to 1085, are used again on the encoder page for other controls.
#define IDC_LINK_SUPPORT            1082
#define IDC_LINK_UPDATES            1083
#define IDC_ABOUTPAGE_ICON          1084
#define IDC_ABOUTPAGE_NAME          1085

// ---- Encoder and multiplexer page (dialog 141) ------------------------------------------
#define IDC_EM_AUDIO_ENC            1045
// For audio encoder, video encoder and multiplexer alike, the _PROPS id is the one before it plus
// 1: 1045 and 1046, 1047 and 1048, 1049 and 1050.
#define IDC_EM_AUDIO_PROPS          1046
#define IDC_EM_VIDEO_ENC            1047
#define IDC_EM_VIDEO_PROPS          1048
#define IDC_EM_MUXER                1049
#define IDC_EM_MUXER_PROPS          1050
#define IDC_EM_FILETYPE             1051
#define IDC_EM_AUDIO_LABEL          1052
#define IDC_EM_VIDEO_LABEL          1053
#define IDC_EM_MUXER_LABEL          1054
#define IDC_EM_FILETYPE_LABEL       1055
// The MPEG-2 grid goes in steps of two per class, in the order 480i, 480p, 720p, 1080i, with video
// before audio. Audio for 720p (class 2) is 1056 + 2 * 2 + 1 = 1061.
#define IDC_EM_M2_VID_480I          1056
#define IDC_EM_M2_AUD_480I          1057
#define IDC_EM_M2_VID_480P          1058
#define IDC_EM_M2_AUD_480P          1059
#define IDC_EM_M2_VID_720P          1060
#define IDC_EM_M2_AUD_720P          1061
#define IDC_EM_M2_VID_1080I         1062
#define IDC_EM_M2_AUD_1080I         1063
// MPEG-2 group labels: 1067..1078 (class, video and audio label for 480i, 480p, 720p,
// 1080i), 1082 and 1084 (motion labels); MP4 group labels: 1085..1087, 1090..1092,
// 1095..1097, 1100..1102 (the same per class), 1106 and 1108 (speed labels).
#define IDC_EM_M2_LABEL_FIRST       1067
// The range includes its last id: twelve labels, three for each of the four classes.
#define IDC_EM_M2_LABEL_LAST        1078
#define IDC_EM_M2_GROUP             1079
#define IDC_EM_COMBO_GROUP          1080
#define IDC_EM_M2_MOTION_1080I      1081
// Control and label do not follow one pattern here: the 1080i control is 1081 with its label at
// 1084, while the 720p label, 1082, comes before its control, 1083.
#define IDC_EM_M2_MOTION_720P_LABEL 1082
#define IDC_EM_M2_MOTION_720P       1083
#define IDC_EM_M2_MOTION_1080I_LABEL 1084
// The MP4 grid goes in steps of five per class, because each class's three labels are numbered in
// between. Video is 1088 + 5 * class and audio one more, so 1080i (class 3) has 1103 and 1104. The
// step of two used for MPEG-2 does not work here.
#define IDC_EM_AVC_VID_480I         1088
#define IDC_EM_AVC_AUD_480I         1089
#define IDC_EM_AVC_VID_480P         1093
#define IDC_EM_AVC_AUD_480P         1094
#define IDC_EM_AVC_VID_720P         1098
#define IDC_EM_AVC_AUD_720P         1099
#define IDC_EM_AVC_VID_1080I        1103
#define IDC_EM_AVC_AUD_1080I        1104
// Here each label is its control plus 1, unlike the MPEG-2 motion pairs.
#define IDC_EM_AVC_PERF_720P        1105
#define IDC_EM_AVC_PERF_720P_LABEL  1106
#define IDC_EM_AVC_PERF_1080I       1107
#define IDC_EM_AVC_PERF_1080I_LABEL 1108
#define IDC_EM_MP4_GROUP            1109
#define IDC_EM_MP4_NO_PREVIEW       1110
#define IDC_EM_UNUSED1              1114
#define IDC_EM_UNUSED2              1115
#define IDC_EM_UNUSED3              1118
#define IDC_EM_UNUSED4              1119
// The four interleave modes are consecutive, 1121 to 1124.
#define IDC_EM_INTERLEAVE_FULL      1121
#define IDC_EM_INTERLEAVE_CAPTURE   1122
#define IDC_EM_INTERLEAVE_NONE      1123
#define IDC_EM_INTERLEAVE_BUFFERED  1124
#define IDC_EM_INTERLEAVE_MS        1125
#define IDC_EM_PREROLL_MS           1126
#define IDC_EM_INTERLEAVE_DEFAULTS  1131
#define IDC_EM_MJPEG_QUALITY        1137
#define IDC_EM_MJPEG_QUALITY_TEXT   1138
#define IDC_EM_NO_ENCODERS          1139
#define IDC_EM_TRIGGER_ON           1140
#define IDC_EM_TRIGGER_RECORD       1141
#define IDC_EM_TRIGGER_SNAPSHOT     1142
// The formats are consecutive in the order MPEG-2, combination, MP4, MJPEG, so the id minus 1300
// gives 0 to 3.
#define IDC_EM_FORMAT_MPEG2         1300
#define IDC_EM_FORMAT_COMBINATION   1301
#define IDC_EM_FORMAT_MP4           1302
#define IDC_EM_FORMAT_MJPEG         1303
// Labels of the page that no code addresses.
#define IDC_EM_INTERLEAVE_MS_LABEL  1143
// Separate numbers instead of a shared IDC_STATIC keep these labels distinguishable by id.
#define IDC_EM_PREROLL_MS_LABEL     1144
#define IDC_EM_INTERLEAVE_GROUP     1145
#define IDC_EM_TRIGGER_GROUP        1146
#define IDC_EM_FORMAT_LABEL         1147

#endif
