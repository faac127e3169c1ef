// The tray icon's life: added while the main window is created (or later, from
// a timer, when the shell refused it or timed out then), switched between the
// enabled and disabled look, re-added when the shell restarts, and deleted by
// the window's teardown.
#include "tray.h"

#include <shlwapi.h>

#include <cstdlib>

#include "poll_loop.h"
#include "resource.h"
#include "small_icon.h"

// Last: it renames the unbounded string calls that other headers declare.
#include <strsafe.h>

const wchar_t APP_NAME_TEXT[] = L"" TITLE_TEXT;

int g_versionMajor = 0;
int g_versionMinor = 0;

#ifdef __i386__
static_assert(sizeof(NOTIFYICONDATAW) == 956, "the whole record, up to hBalloonIcon");
#endif

namespace {

// The windows the blocked balloon was last shown for, and when, oldest
// overwritten first; a window is its handle and its process, as a handle can
// pass to another process.
struct BlockedShown {
  HWND window;
  DWORD processId;
  DWORD tick;
};

// Everything the tray keeps between messages, in one place so that a reset
// cannot leave a part of it behind.
struct TrayState {
  HINSTANCE instance = nullptr;
  HMENU menu = nullptr;
  // TrackPopupMenu is showing the menu.
  bool menuTracked = false;
  // The record that adds the icon (again after a shell restart) and deletes it.
  NOTIFYICONDATAW data = {};
  // The shell's "TaskbarCreated" broadcast; 0 until the tray is set up.
  UINT taskbarCreatedMessage = 0;
  // The icon last handed to the shell, which keeps a copy of its own.
  HICON icon = nullptr;
  BlockedShown blockedShown[BLOCKED_WINDOWS_REMEMBERED] = {};
  size_t blockedNext = 0;
};
TrayState g_tray;

// What Windows tells of the user: in these states a balloon, which on Windows
// 10 and 11 is a toast and asked for at once (NIF_REALTIME), is dropped
// unseen. Of Windows 8 on, a full-screen app in front (QUNS_APP) still lets
// it through.
bool UserCanBeToldNow() {
  QUERY_USER_NOTIFICATION_STATE state = QUNS_ACCEPTS_NOTIFICATIONS;
  // A failed query tells nothing about the user: the balloon is asked for,
  // and the shell's answer to it still decides whether it counts.
  if (FAILED(SHQueryUserNotificationState(&state))) return true;
  switch (state) {
    case QUNS_NOT_PRESENT:
    case QUNS_BUSY:
    case QUNS_RUNNING_D3D_FULL_SCREEN:
    case QUNS_PRESENTATION_MODE:
    case QUNS_QUIET_TIME:
      return false;
    default:
      return true;
  }
}

bool BlockedBalloonShownRecently(HWND blocked, DWORD processId, DWORD now) {
  for (const BlockedShown& shown : g_tray.blockedShown) {
    if (shown.window == blocked && shown.processId == processId && shown.window != nullptr &&
        now - shown.tick < BLOCKED_BALLOON_REPEAT_MS) {
      return true;
    }
  }
  return false;
}

// The file name of the process's program; FALSE when it cannot be read.
BOOL ReadProgramName(DWORD processId, wchar_t* name, size_t capacity) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return FALSE;
  wchar_t path[MAX_PATH];
  DWORD size = MAX_PATH;
  const BOOL read = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  if (read) CopyText(name, capacity, PathFindFileNameW(path));
  return read;
}

// Every request names the icon by the main window and TRAY_ICON_ID, in a
// record that starts zeroed.
void StartRecord(NOTIFYICONDATAW* record, HWND window, UINT flags) {
  ZeroMemory(record, sizeof(*record));
  record->cbSize = sizeof(*record);
  record->hWnd = window;
  record->uID = TRAY_ICON_ID;
  record->uFlags = flags;
}

// Loaded anew, at the small-icon size of the notification area's scale now,
// for each request that carries it: after a change of scale the shell sends
// "TaskbarCreated" and the re-add takes the new size.
HICON StateIcon(BOOL enabled) {
  return LoadSmallIcon(g_tray.instance, enabled ? IDI_APP : IDI_DISABLED, NotificationAreaDpi());
}

// Once the shell has been handed `icon`, the one it replaces is destroyed.
void KeepTrayIcon(HICON icon) {
  if (g_tray.icon != nullptr && g_tray.icon != icon) DestroyIcon(g_tray.icon);
  g_tray.icon = icon;
  g_tray.data.hIcon = icon;
}

UINT StateTipFormat(BOOL enabled) { return enabled ? IDS_TIP_ENABLED : IDS_TIP_DISABLED; }

void DestroyTrayMenu() {
  if (g_tray.menu != nullptr) {
    DestroyMenu(g_tray.menu);
    g_tray.menu = nullptr;
  }
}

void ShowTrayMenu(HWND window) {
  // Without the foreground the menu would not close on a click elsewhere.
  SetForegroundWindow(window);
  POINT cursor = {};
  GetCursorPos(&cursor);
  const HMENU popup = GetSubMenu(g_tray.menu, 0);
  CheckMenuItem(popup, IDM_DISABLE,
                MF_BYCOMMAND | (g_disabled.load() != 0 ? MF_CHECKED : MF_UNCHECKED));
  g_tray.menuTracked = true;
  TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, cursor.x, cursor.y, 0,
                 window, nullptr);
  g_tray.menuTracked = false;
  if (!IsWindow(window)) {
    // Closed while the menu was open: the teardown left the menu to be
    // destroyed here, now that it is no longer in use, and the menu's own
    // message loop may have taken the teardown's quit message, so that the
    // message loop would wait for ever with no window left.
    DestroyTrayMenu();
    PostQuitMessage(0);
    return;
  }
  // Gives the menu's owner a message to wake on, so that the next opening of
  // the menu is not dismissed at once.
  PostMessageW(window, WM_NULL, 0, 0);
}

void OnTrayCallback(HWND window, LPARAM mouseMessage) {
  switch (mouseMessage) {
    case WM_LBUTTONDOWN:
      BringBackWindow(window);
      break;
    case WM_RBUTTONDOWN:
      ShowTrayMenu(window);
      break;
    default:
      break;
  }
}

// A restarted shell has forgotten every icon: add ours again as it looks now,
// so that a hidden window can still be reached, disabled and ended. Each
// attempt is an add and, when that is refused, a modify: a timed-out add may
// have landed after all, and a shell that still holds the icon refuses to add
// it twice. Until one lands, the timer brings the next attempt, whatever the
// shell answered.
void TryReAdd(HWND window) {
  const BOOL enabled = g_disabled.load() == 0;
  g_tray.data.hWnd = window;
  g_tray.data.hIcon = StateIcon(enabled);
  LoadTipText(StateTipFormat(enabled), g_tray.data.szTip);
  const BOOL added =
      Shell_NotifyIconW(NIM_ADD, &g_tray.data) || Shell_NotifyIconW(NIM_MODIFY, &g_tray.data);
  KeepTrayIcon(g_tray.data.hIcon);
  if (added) {
    KillTimer(window, TRAY_READD_TIMER_ID);
    return;
  }
  SetTimer(window, TRAY_READD_TIMER_ID, TRAY_RETRY_MS, nullptr);
}

}  // namespace

void CopyText(wchar_t* dest, size_t capacity, const wchar_t* text) {
  StringCchCopyW(dest, capacity, text);  // cut text is wanted; the status is not
}

void FormatVersionText(wchar_t* dest, size_t capacity, const wchar_t* format) {
  StringCchPrintfW(dest, capacity, format, g_versionMajor, g_versionMinor);
}

BOOL LoadTipText(UINT formatId, wchar_t* tip) {
  wchar_t format[TIP_CHARS];
  if (LoadStringW(g_tray.instance, formatId, format, TIP_CHARS) <= 0) return FALSE;
  FormatVersionText(tip, TIP_CHARS, format);
  return TRUE;
}

void SetUpTray(HWND window, HINSTANCE instance) {
  g_tray.instance = instance;
  g_tray.menu = LoadMenuW(instance, MAKEINTRESOURCEW(IDR_TRAY_MENU));
  g_tray.taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
  LetThroughFromLowerRights(window, g_tray.taskbarCreatedMessage);
  StartRecord(&g_tray.data, window, NIF_MESSAGE | NIF_ICON | NIF_TIP);
  g_tray.data.uCallbackMessage = WMU_TRAY_CALLBACK;
  g_tray.data.hIcon = StateIcon(TRUE);
  CopyText(g_tray.data.szTip, TIP_CHARS, APP_NAME_TEXT);
  ReadFileVersion();
  LoadTipText(IDS_TIP_ENABLED, g_tray.data.szTip);
  // Refused while the shell's notification area is not there yet, or timed
  // out while the shell is busy (a start at log-on): the window shows and
  // answers its messages without the icon, and the re-add timer and the
  // shell's "TaskbarCreated" bring the icon once the shell takes it.
  const BOOL added = AddTrayIcon();
  KeepTrayIcon(g_tray.data.hIcon);
  if (!added) SetTimer(window, TRAY_READD_TIMER_ID, TRAY_RETRY_MS, nullptr);
}

BOOL OnTrayMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WMU_TRAY_CALLBACK) {
    OnTrayCallback(window, lParam);
    return TRUE;
  }
  // A registered message has no fixed number to switch on.
  const bool shellRestarted = message == g_tray.taskbarCreatedMessage && message != 0;
  const bool retryDue = message == WM_TIMER && wParam == TRAY_READD_TIMER_ID;
  if (shellRestarted || retryDue) {
    TryReAdd(window);
    return TRUE;
  }
  return FALSE;
}

void RemoveTray() {
  // A close that arrives while the menu is open is handled inside the menu's
  // own message loop: the menu is still in use then, and is destroyed once
  // that loop has returned.
  if (!g_tray.menuTracked) DestroyTrayMenu();
  Shell_NotifyIconW(NIM_DELETE, &g_tray.data);
  KeepTrayIcon(nullptr);
}

void ReadFileVersion() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &unused);
  if (size == 0) return;
  void* block = malloc(size);
  if (block == nullptr) return;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (GetFileVersionInfoW(path, 0, size, block) &&
      VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) &&
      fixed != nullptr) {
    g_versionMajor = HIWORD(fixed->dwFileVersionMS);
    g_versionMinor = LOWORD(fixed->dwFileVersionMS);
  }
  free(block);
}

BOOL AddTrayIcon() {
  if (Shell_NotifyIconW(NIM_ADD, &g_tray.data)) return TRUE;
  // A timed-out add may have landed after all.
  return GetLastError() == ERROR_TIMEOUT && Shell_NotifyIconW(NIM_MODIFY, &g_tray.data);
}

void LetThroughFromLowerRights(HWND window, UINT message) {
  ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr);
}

void BringBackWindow(HWND window) {
  ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window);
}

void UpdateTrayState(HWND window, BOOL enabled) {
  NOTIFYICONDATAW record;
  StartRecord(&record, window, NIF_ICON);
  record.hIcon = StateIcon(enabled);
  if (LoadTipText(StateTipFormat(enabled), record.szTip)) record.uFlags |= NIF_TIP;
  Shell_NotifyIconW(NIM_MODIFY, &record);
  KeepTrayIcon(record.hIcon);
}

void ShowBlockedBalloon(HWND window, HWND blocked, DWORD processId) {
  const DWORD now = GetTickCount();
  if (BlockedBalloonShownRecently(blocked, processId, now)) return;
  // Not told now, the user is told the next time the window comes in front:
  // only a balloon that the shell took uses up the window's minute.
  if (!UserCanBeToldNow()) return;

  NOTIFYICONDATAW record;
  StartRecord(&record, window, NIF_INFO | NIF_REALTIME);
  CopyText(record.szInfoTitle, BALLOON_TITLE_CHARS, APP_NAME_TEXT);
  wchar_t name[MAX_PATH];
  wchar_t format[BALLOON_TEXT_CHARS];
  if (ReadProgramName(processId, name, MAX_PATH) &&
      LoadStringW(g_tray.instance, IDS_BALLOON_BLOCKED, format, BALLOON_TEXT_CHARS) > 0) {
    StringCchPrintfW(record.szInfo, BALLOON_TEXT_CHARS, format, name);  // cut text is wanted
  } else {
    LoadStringW(g_tray.instance, IDS_BALLOON_BLOCKED_NO_NAME, record.szInfo, BALLOON_TEXT_CHARS);
  }
  record.dwInfoFlags = NIIF_WARNING;
  record.uTimeout = BALLOON_TIMEOUT_MS;
  if (!Shell_NotifyIconW(NIM_MODIFY, &record)) return;
  g_tray.blockedShown[g_tray.blockedNext] = BlockedShown{blocked, processId, now};
  g_tray.blockedNext = (g_tray.blockedNext + 1) % BLOCKED_WINDOWS_REMEMBERED;
}

void ResetTray() {
  g_tray = TrayState{};
  g_versionMajor = 0;
  g_versionMinor = 0;
}

void ShowEnabledBalloon(HWND window) {
  NOTIFYICONDATAW record;
  StartRecord(&record, window, NIF_INFO | NIF_REALTIME);
  CopyText(record.szInfoTitle, BALLOON_TITLE_CHARS, APP_NAME_TEXT);
  LoadStringW(g_tray.instance, IDS_BALLOON_ENABLED, record.szInfo, BALLOON_TEXT_CHARS);
  record.dwInfoFlags = NIIF_INFO;
  record.uTimeout = BALLOON_TIMEOUT_MS;
  Shell_NotifyIconW(NIM_MODIFY, &record);
}

void EnableFromGesture(HWND window) {
  ShowEnabledBalloon(window);
  g_disabled.store(0);
  UpdateTrayState(window, TRUE);
}
