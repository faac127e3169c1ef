// Foreground watch: media mode is on while the top-level window holding the
// keyboard focus belongs to the media-centre shell, and input is blocked while
// it belongs to a process of a higher integrity level than Korvane's.
#pragma once

#include "platform.h"

extern LONG g_mediaMode;
extern HWND g_lastTopLevel;
// The process that owned g_lastTopLevel when it was examined: a handle can
// come to belong to another process.
extern DWORD g_lastTopLevelProcess;
extern GUITHREADINFO g_foregroundInfo;
extern const WCHAR MEDIA_SHELL_IMAGE[];

// Korvane's own integrity level, read once as the poll thread starts;
// OWN_LEVEL_UNKNOWN when it could not be read, so that no level is above it.
constexpr DWORD OWN_LEVEL_UNKNOWN = 0xFFFFFFFF;
extern DWORD g_ownIntegrityLevel;
// 1 while the window examined last belongs to a process above Korvane's
// level: Windows then throws away whatever Korvane sends and still reports
// it inserted. A level that cannot be read, and no window, count as 0.
extern LONG g_foregroundBlocked;

void ReadOwnIntegrityLevel();
// True when the window it has just examined is a new one that blocks input.
bool UpdateForegroundMode();
