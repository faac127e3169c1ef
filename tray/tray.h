// The notification-area icon: its record, the file version in its tooltip, the
// tray menu, the Disable toggle, the balloon after the controller re-enables
// the mapping, and the icon's return after the shell restarts.
#pragma once

#include <windows.h>
#include <shellapi.h>

constexpr UINT TRAY_ICON_ID = 1;
// Between attempts while the shell answers an add with a time-out (it is
// still starting, typically at log-on); there is no limit on attempts.
constexpr DWORD TRAY_RETRY_MS = 1000;
constexpr UINT BALLOON_TIMEOUT_MS = 3000;
// The tooltip is bounded to 64 characters with its terminator, although the
// record's field holds 128.
constexpr size_t TIP_CHARS = 64;
constexpr size_t BALLOON_TEXT_CHARS = 256;
constexpr size_t BALLOON_TITLE_CHARS = 64;

// The initial tooltip and the balloon title, the same in every language.
extern const wchar_t APP_NAME_TEXT[];

// The record that adds the icon (again after a shell restart) and deletes it.
extern NOTIFYICONDATAW g_trayData;
extern int g_versionMajor;
extern int g_versionMinor;
// The shell's "TaskbarCreated" broadcast; 0 until the tray is set up.
extern UINT g_taskbarCreatedMessage;

// Bounded, truncating copy and version formatting into a buffer of
// `capacity` characters: at most capacity - 1 characters and a terminator.
void CopyText(wchar_t* dest, size_t capacity, const wchar_t* text);
void FormatVersionText(wchar_t* dest, size_t capacity, const wchar_t* format);

// Loads tooltip format `formatId` and formats the file version into `tip`;
// FALSE, with `tip` untouched, when the format cannot be loaded.
BOOL LoadTipText(UINT formatId, wchar_t* tip);

// The last step of the main window's creation: nonzero once the icon is added.
BOOL SetUpTray(HWND window);
void ReadFileVersion();
BOOL AddTrayIcon();
void UpdateTrayState(HWND window, BOOL enabled);

// Handlers that the main window procedure hands its tray messages to.
void OnTrayCallback(HWND window, LPARAM mouseMessage);
void ToggleMapping(HWND window);
void ShowEnabledBalloon(HWND window);
void OnTaskbarCreated(HWND window);
