// Numbers of the program's resources, shared by the resource script and the code,
// and the two names by which a second start finds the running instance's window.
#pragma once

#define IDS_APP_NAME 103
#define IDS_TIP_ENABLED 104
#define IDS_TIP_DISABLED 105
#define IDS_BALLOON_ENABLED 106
#define IDS_CLASS_NAME 109
// The balloon for a window in front that runs with more rights than Korvane
// (as administrator, with UI access, the Windows Security prompt), with the
// program's file name (%s), and without it when it cannot be read.
#define IDS_BALLOON_BLOCKED 110
#define IDS_BALLOON_BLOCKED_NO_NAME 111

#define IDI_APP 108
#define IDI_DISABLED 131
#define IDR_TRAY_MENU 129
#define IDB_LAYOUT 130
// The help picture drawn at the larger display scales, as PNG data (RCDATA);
// IDB_LAYOUT is the one of 100 %.
#define IDR_LAYOUT_125 1125
#define IDR_LAYOUT_150 1150
#define IDR_LAYOUT_175 1175
#define IDR_LAYOUT_200 1200
#define IDR_LAYOUT_225 1225
#define IDR_LAYOUT_250 1250
#define IDR_LAYOUT_300 1300

#define IDM_EXIT 105
#define IDM_DISABLE 32773

// The texts of IDS_APP_NAME and IDS_CLASS_NAME, the same in every language.
#define TITLE_TEXT "Korvane"
#define CLASS_NAME_TEXT "KORVANE"
