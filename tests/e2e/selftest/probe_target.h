// Ids shared by the probe target's code and resources.
#pragma once

#define IDD_PROBE_DIALOG 100
#define IDC_PROBE_EDIT 1001
#define IDC_PROBE_CHECK 1002
#define IDC_PROBE_COMBO 1003
#define IDC_PROBE_PICKED 1005
#define IDC_PROBE_CLICKED 1006
#define IDC_PROBE_RADIO_A 1007
#define IDC_PROBE_RADIO_B 1008
