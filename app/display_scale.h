// The main window at the display's scale: the DPI of the display it is on and
// the frame around a client area at a DPI, through the calls of Windows 8.1
// and 10 where they exist, looked up at run time, and the system DPI of
// Windows 7 and 8 where they do not.
#pragma once

#include <windows.h>

UINT WindowDpi(HWND window);
// Enlarges a client rectangle to the window rectangle that `style` without a
// menu needs at `dpi`.
void FrameForDpi(RECT* rect, DWORD style, UINT dpi);
