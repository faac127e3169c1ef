// The main window and the shell state its handlers share: the help picture
// drawn for the display's scale, the one dispatch point of the UI thread, the creation and
// teardown that start and stop the poll thread, and the single-instance names.
#pragma once

#include <windows.h>

// WMU_SHOW_WINDOW, a second start's request.
#include "messages.h"

// Used both to create the window and to size it to the picture.
constexpr DWORD MAIN_WINDOW_STYLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int MAIN_WINDOW_WIDTH = 320;  // replaced by the picture's size during creation
constexpr int MAIN_WINDOW_HEIGHT = 240;
constexpr int NAME_CHARS = 100;  // window title and class name
// The teardown gives the poll thread this long to end; a thread blocked in
// sending the gesture message to this very window never does.
constexpr DWORD STOP_WAIT_MS = 3000;
// Held by an instance from its start until its window and poll thread are set
// up and its tray icon is in or left to the re-add timer, and open until its
// window is destroyed.
constexpr wchar_t INSTANCE_MUTEX_NAME[] = L"KorvaneMutex";
// How long a second start waits for the running instance to finish setting up
// before looking for its window.
constexpr DWORD INSTANCE_WAIT_MS = 4000;
// Between looks for the running instance's window when its mutex refuses this
// one, within INSTANCE_WAIT_MS.
constexpr DWORD INSTANCE_LOOK_MS = 100;
// How long a second start waits for the running instance to answer that
// request. Windows calls a window that has taken no message for 5 s not
// responding; one that does not answer within as long is left as it is, and
// the start ends rather than hang with it.
constexpr DWORD HANDOVER_WAIT_MS = 5000;

extern HINSTANCE g_hInstance;
extern wchar_t g_title[NAME_CHARS];
extern wchar_t g_className[NAME_CHARS];
extern HANDLE g_instanceMutex;
extern HBITMAP g_pictureBitmap;
extern HDC g_pictureDC;
extern HANDLE g_pollThread;

void RegisterMainClass(HINSTANCE instance);
// Creates the hidden main window of class g_className and title g_title;
// nullptr when its creation failed.
HWND CreateMainWindow();

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL OnCreate(HWND window);
void OnDestroy();

// Every global of the shell (this window's and the tray's) back to its state
// at the program's start, the picture freed, for a test that must not depend
// on what an earlier one left.
void ResetShell();
