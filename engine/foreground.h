// Foreground watch: media mode is on while the top-level window holding the
// keyboard focus belongs to the media-centre shell.
#pragma once

#include "platform.h"

extern LONG g_mediaMode;
extern HWND g_lastTopLevel;
extern GUITHREADINFO g_foregroundInfo;
extern const WCHAR MEDIA_SHELL_IMAGE[];

void UpdateForegroundMode();
