// The engine's one view of the platform: the real Win32 and XInput headers on
// Windows, our own stand-in declarations elsewhere (for the host tests).
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#include <shlwapi.h>
#include <xinput.h>
// Windows 10 1607 on has these; a static import of them would stop Korvane from
// starting on older systems, so the headers at Korvane's Windows version declare
// none of them, and the engine's DPI binding defines them, looked up at run time.
extern "C" {
DPI_AWARENESS_CONTEXT WINAPI GetWindowDpiAwarenessContext(HWND window);
DPI_AWARENESS WINAPI GetAwarenessFromDpiAwarenessContext(DPI_AWARENESS_CONTEXT context);
BOOL WINAPI PhysicalToLogicalPointForPerMonitorDPI(HWND window, POINT* point);
}
#else
#include "win32_standin.h"
#endif
