// Icons at the small-icon size of the display's scale (16 px at 100 %, 24 at
// 150 %), as the notification area and a title bar show them: loaded at that
// size from the icon's own images, not shrunk from a larger one, and not
// shared, so each is destroyed once it is no longer shown.
#pragma once

#include <windows.h>

// The DPI that the session started with: that of the notification area.
UINT SystemDpi();
int SmallIconSize();
HICON LoadSmallIcon(HINSTANCE instance, UINT id);
