// The main window and the shell state its handlers share: the help picture at
// its natural size, the one dispatch point of the UI thread, and the creation
// and teardown that start and stop the poll thread.
#pragma once

#include <windows.h>

// Used both to create the window and to size it to the picture.
constexpr DWORD MAIN_WINDOW_STYLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int MAIN_WINDOW_WIDTH = 320;  // replaced by the picture's size during creation
constexpr int MAIN_WINDOW_HEIGHT = 240;
constexpr int NAME_CHARS = 100;  // window title and class name
// The teardown gives the poll thread this long to end; a thread blocked in
// sending the gesture message to this very window never does.
constexpr DWORD STOP_WAIT_MS = 3000;

extern HINSTANCE g_hInstance;
extern wchar_t g_title[NAME_CHARS];
extern wchar_t g_className[NAME_CHARS];
extern HANDLE g_instanceMutex;
extern HMENU g_trayMenu;
extern HBITMAP g_layoutBitmap;
extern HDC g_layoutDC;
extern HANDLE g_pollThread;

void RegisterMainClass(HINSTANCE instance);
// Creates the hidden main window of class g_className and title g_title;
// nullptr when its creation failed.
HWND CreateMainWindow();

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL OnCreate(HWND window);
void OnDestroy();
