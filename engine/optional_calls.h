// The calls that an older Windows lacks, each looked up once at start-up into
// a named pointer that stays null where the call is missing; callers test the
// pointer and fall back. Windows 7 has every other call Korvane makes, and
// those are imported. The release check and the fault build read this list.
// XInput is bound apart (xinput_binding.cpp): a library that may be missing
// on any version, looked for by full path from a list of folders and names.
#pragma once

#include "platform.h"

// One row per call: its module, its name, its result and parameters, and the
// Windows that brought it.
#define KORVANE_OPTIONAL_CALLS(CALL)                                                              \
  CALL(kernel32, SetProcessInformation, BOOL, (HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD), \
       "Windows 8")                                                                               \
  CALL(shcore, GetDpiForMonitor, HRESULT, (HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*),             \
       "Windows 8.1")                                                                             \
  CALL(user32, PhysicalToLogicalPointForPerMonitorDPI, BOOL, (HWND, POINT*), "Windows 8.1")       \
  CALL(user32, GetDpiForWindow, UINT, (HWND), "Windows 10 1607")                                  \
  CALL(user32, GetDpiForSystem, UINT, (), "Windows 10 1607")                                      \
  CALL(user32, GetSystemMetricsForDpi, int, (int, UINT), "Windows 10 1607")                       \
  CALL(user32, AdjustWindowRectExForDpi, BOOL, (RECT*, DWORD, BOOL, DWORD, UINT),                 \
       "Windows 10 1607")                                                                         \
  CALL(user32, GetWindowDpiAwarenessContext, DPI_AWARENESS_CONTEXT, (HWND), "Windows 10 1607")    \
  CALL(user32, GetAwarenessFromDpiAwarenessContext, DPI_AWARENESS, (DPI_AWARENESS_CONTEXT),       \
       "Windows 10 1607")

// Each pointer has the name of the call it holds.
struct OptionalCalls {
#define KORVANE_OPTIONAL_CALL_POINTER(module, name, result, parameters, since) \
  result(WINAPI* name) parameters;
  KORVANE_OPTIONAL_CALLS(KORVANE_OPTIONAL_CALL_POINTER)
#undef KORVANE_OPTIONAL_CALL_POINTER
};

// All null until resolved. Written once, by wWinMain before it creates the
// main window (so before the poll thread starts, which sees the writes), and
// only read after that; tests set the pointers themselves.
extern OptionalCalls g_optionalCalls;

#ifdef _WIN32
// Looks every call up in its module, each module only from the system folder.
void ResolveOptionalCalls();
#endif
