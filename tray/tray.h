// The main window's notification-area icon: its record, menu and callback
// message, the file version in its tooltip, the enabled and disabled look, the
// balloons after the controller re-enables the mapping and when a program
// with more rights is in front, and the icon's return after the shell
// restarts, at the notification area's scale of that moment.
#pragma once

#include <windows.h>
#include <shellapi.h>

// WMU_TRAY_CALLBACK, the icon's callback message.
#include "messages.h"

constexpr UINT TRAY_ICON_ID = 1;
// Between attempts while the shell times out or refuses an add (it is still
// starting, typically at log-on); there is no limit on attempts.
constexpr DWORD TRAY_RETRY_MS = 1000;
// The main window's timer that brings the next attempt of the re-add (after a
// shell restart, or after an add refused or timed out at set-up),
// TRAY_RETRY_MS apart, so that the window handles its messages meanwhile.
constexpr UINT_PTR TRAY_READD_TIMER_ID = 1;
constexpr UINT BALLOON_TIMEOUT_MS = 3000;
// The balloon for a window that blocks input is shown once for that window,
// and again for it only after this long; another window gets its own. Only a
// balloon that the shell took counts.
constexpr DWORD BLOCKED_BALLOON_REPEAT_MS = 60000;
// How many windows of the last minute are remembered for that; beyond them
// the oldest may be told of again.
constexpr size_t BLOCKED_WINDOWS_REMEMBERED = 8;
// The tooltip is bounded to 64 characters with its terminator, although the
// record's field holds 128.
constexpr size_t TIP_CHARS = 64;
constexpr size_t BALLOON_TEXT_CHARS = 256;
constexpr size_t BALLOON_TITLE_CHARS = 64;

// The initial tooltip and the balloon title, the same in every language.
extern const wchar_t APP_NAME_TEXT[];

extern int g_versionMajor;
extern int g_versionMinor;

// What the main window asks of the tray. The set-up is the last step of the
// window's creation: it loads the menu from `instance`, which every later
// load also uses, and adds the icon, or leaves it to the re-add timer when
// the shell refuses it.
void SetUpTray(HWND window, HINSTANCE instance);
// Handles the tray's own messages (its callback, the shell's restart
// broadcast, the re-add timer); FALSE for any other message.
BOOL OnTrayMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Destroys the menu and deletes the icon, also when there is none.
void RemoveTray();
void UpdateTrayState(HWND window, BOOL enabled);
// The START+BACK gesture while disabled: the mapping is enabled again, the
// balloon says so, and the icon and tooltip show it.
void EnableFromGesture(HWND window);
// The balloon alone.
void ShowEnabledBalloon(HWND window);
// The poll thread's notice that `blocked`, a window of process `processId`
// that Windows keeps Korvane's input from, has come in front: Windows throws
// away what Korvane sends it. The balloon names the program's file, or the
// program in front where the name cannot be read. It is held back while
// Windows says it would drop it unseen (a full-screen game or program,
// presentation settings, quiet time, the session locked) and then
// counts for nothing, as does a balloon the shell refuses: the next time the
// window comes in front it is asked for again.
void ShowBlockedBalloon(HWND window, HWND blocked, DWORD processId);
// Lets `message` reach `window` from processes with fewer rights, as an
// instance started elevated needs for the shell's restart broadcast and for a
// second start's show request.
void LetThroughFromLowerRights(HWND window, UINT message);
// Shows the hidden or minimised main window at its size (SW_SHOW alone leaves
// a minimised window minimised: started so, or minimised by Win+D or Win+M)
// and sets it in front, with the foreground right that a tray click or a
// second start passes on.
void BringBackWindow(HWND window);

// Back to the state before the first set-up, for a test that must not depend
// on what an earlier one left: the shell's restart message not yet known, no
// menu, icon or record, no blocked window remembered, version 0.0.
void ResetTray();

// The steps of the set-up, on their own for the tests. The set-up's one
// attempt at the icon is an add and, when that times out, a modify; TRUE
// when the icon is in.
void ReadFileVersion();
BOOL AddTrayIcon();
// Bounded, truncating copy and version formatting into a buffer of
// `capacity` characters: at most capacity - 1 characters and a terminator.
void CopyText(wchar_t* dest, size_t capacity, const wchar_t* text);
void FormatVersionText(wchar_t* dest, size_t capacity, const wchar_t* format);
// Loads tooltip format `formatId` and formats the file version into `tip`;
// FALSE, with `tip` untouched, when the format cannot be loaded.
BOOL LoadTipText(UINT formatId, wchar_t* tip);
