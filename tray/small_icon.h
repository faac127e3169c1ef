// Icons at the small-icon size of a display scale (16 px at 100 %, 24 at
// 150 %), as the notification area and a title bar show them: loaded at that
// size from the icon's own images, not shrunk from a larger one, and not
// shared, so each is destroyed once it is no longer shown.
#pragma once

#include <windows.h>

// The DPI that the session started with, which stays until the user signs
// out, whatever the scale is set to meanwhile.
UINT SystemDpi();
// The notification area's own DPI, that of the taskbar now: after a change of
// scale it differs from the system DPI. The system DPI where the taskbar or
// the call to ask it is missing.
UINT NotificationAreaDpi();
int SmallIconSize(UINT dpi);
HICON LoadSmallIcon(HINSTANCE instance, UINT id, UINT dpi);
