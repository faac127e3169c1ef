// Finding and watching Korvane's window from another process, as the
// end-to-end probes do: by its class and title, visibility, the foreground
// and the exit code.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "main_window.h"
#include "resource.h"
#include "test_windows.h"

namespace e2e {

constexpr DWORD APPEAR_WITHIN_MS = 20000;             // a cold Wine start is slow
constexpr DWORD EXIT_WITHIN_MS = STOP_WAIT_MS + 500;  // the stop wait plus the teardown

constexpr wchar_t CLASS_NAME[] = L"" CLASS_NAME_TEXT;
constexpr wchar_t TITLE[] = L"" TITLE_TEXT;

// Korvane is per-monitor DPI aware; a probe that is not would read its
// window's sizes scaled to 96 DPI. Windows 10 1703 on, else Vista's call of
// the system DPI (the one the display has there).
inline void BecomeDpiAware() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  const auto setContext = reinterpret_cast<SetContext>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (setContext == nullptr || !setContext(reinterpret_cast<HANDLE>(-4))) SetProcessDPIAware();
}

// The DPI of the display, as a DPI-aware program reads it (under Wine the
// one that HKCU\Control Panel\Desktop LogPixels gives).
inline UINT DisplayDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return static_cast<UINT>(dpi);
}

// Sleeps, handling what arrives for the probe's own windows meanwhile.
inline void Pause(DWORD ms) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  Sleep(ms);
}

// Every window of the program's class, shown or not.
inline std::vector<HWND> ProgramWindows() {
  std::vector<HWND> found;
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, CLASS_NAME, nullptr)) != nullptr) {
    found.push_back(window);
  }
  return found;
}

// Whether `holds()` comes true within timeoutMs, asked every pauseMs.
template <typename Predicate>
bool WaitUntil(Predicate holds, DWORD timeoutMs, DWORD pauseMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (holds()) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    Pause(pauseMs);
  }
}

// Whether the window has repainted all it was asked to (no update region
// left) within timeoutMs: the repaint comes in the window's own time, later on
// a loaded machine, and Wine shows it on the screen a little after that.
inline bool WaitForRepaint(HWND window, DWORD timeoutMs = 3000) {
  return WaitUntil([window] { return !GetUpdateRect(window, nullptr, FALSE); }, timeoutMs, 10);
}

// The program's window, found by its class and title, once it is shown.
inline HWND WaitForWindow(DWORD timeoutMs = APPEAR_WITHIN_MS) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < timeoutMs) {
    const HWND window = FindWindowW(CLASS_NAME, TITLE);
    if (window != nullptr && IsWindowVisible(window)) return window;
    Pause(20);
  }
  return nullptr;
}

inline bool WaitForVisibility(HWND window, bool visible, DWORD timeoutMs = 3000) {
  const DWORD start = GetTickCount();
  while ((IsWindowVisible(window) != FALSE) != visible) {
    if (GetTickCount() - start >= timeoutMs) return false;
    Pause(20);
  }
  return true;
}

// The open popup menu of the program's window's thread (the tray menu: the
// program has no other), once shown; a menu of another program is never it.
inline HWND WaitForTrayMenu(HWND owner, DWORD timeoutMs = 5000) {
  const DWORD thread = GetWindowThreadProcessId(owner, nullptr);
  const DWORD start = GetTickCount();
  for (;;) {
    HWND menu = nullptr;
    while ((menu = FindWindowExW(nullptr, menu, L"#32768", nullptr)) != nullptr) {
      if (IsWindowVisible(menu) && GetWindowThreadProcessId(menu, nullptr) == thread) return menu;
    }
    if (GetTickCount() - start >= timeoutMs) return nullptr;
    Pause(10);
  }
}

// Sends a message and waits for the program to answer it: false when it did
// not within timeoutMs.
inline bool Answered(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0,
                     DWORD timeoutMs = 5000) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, timeoutMs, &result) != 0;
}

// Exit code once the process has ended within timeoutMs, else STILL_ACTIVE.
inline DWORD ExitCodeWithin(HANDLE process, DWORD timeoutMs) {
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
  return code;
}

// Runs a command line to its end: its exit code, or STILL_ACTIVE when it
// could not be started or did not end in time.
inline DWORD RunToEnd(std::wstring commandLine, DWORD timeoutMs = 20000) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return STILL_ACTIVE;
  }
  CloseHandle(info.hThread);
  const DWORD code = ExitCodeWithin(info.hProcess, timeoutMs);
  CloseHandle(info.hProcess);
  return code;
}

// The screen-saver parameter that the program sets for the session. A probe
// run again with this argument exits with the value that it reads: a process
// reads a system parameter once and keeps what it read, so only a new one
// sees another's change.
constexpr wchar_t READ_RESETS_BLOCKED[] = L"--read-blocksendinputresets";

inline int ReadResetsBlocked() {
  BOOL blocked = 2;
  SystemParametersInfoW(SPI_GETBLOCKSENDINPUTRESETS, 0, &blocked, 0);
  return blocked;
}

inline DWORD ResetsBlockedAsANewProcessSees() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return RunToEnd(L"\"" + std::wstring(self) + L"\" " + READ_RESETS_BLOCKED);
}

// The same parameter as the user's profile keeps it, past the session.
struct ProfileValue {
  bool present = false;
  DWORD type = 0;
  std::vector<BYTE> data;
  bool operator==(const ProfileValue& other) const {
    return present == other.present && type == other.type && data == other.data;
  }
};

constexpr wchar_t PROFILE_DESKTOP_KEY[] = L"Control Panel\\Desktop";
constexpr wchar_t PROFILE_RESETS_BLOCKED[] = L"BlockSendInputResets";

inline ProfileValue ProfileResetsBlocked() {
  ProfileValue value;
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, PROFILE_DESKTOP_KEY, PROFILE_RESETS_BLOCKED, RRF_RT_ANY,
                   &value.type, nullptr, &size) != ERROR_SUCCESS) {
    return value;
  }
  value.data.resize(size);
  value.present = RegGetValueW(HKEY_CURRENT_USER, PROFILE_DESKTOP_KEY, PROFILE_RESETS_BLOCKED,
                               RRF_RT_ANY, &value.type, value.data.data(), &size) == ERROR_SUCCESS;
  value.data.resize(size);
  return value;
}

// Puts the parameter back at the end of a test that changes it, in the
// session and in the profile as they were at its start: it outlives every
// process of the test.
class ResetsBlockedKept {
 public:
  ResetsBlockedKept()
      : session_(ResetsBlockedAsANewProcessSees()), profile_(ProfileResetsBlocked()) {}
  ~ResetsBlockedKept() {
    if (profile_.present) {
      RegSetKeyValueW(HKEY_CURRENT_USER, PROFILE_DESKTOP_KEY, PROFILE_RESETS_BLOCKED, profile_.type,
                      profile_.data.data(), static_cast<DWORD>(profile_.data.size()));
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, PROFILE_DESKTOP_KEY, PROFILE_RESETS_BLOCKED);
    }
    if (session_ == FALSE || session_ == TRUE) {
      SystemParametersInfoW(SPI_SETBLOCKSENDINPUTRESETS, session_, nullptr, 0);
    }
  }
  ResetsBlockedKept(const ResetsBlockedKept&) = delete;
  ResetsBlockedKept& operator=(const ResetsBlockedKept&) = delete;

 private:
  const DWORD session_;
  const ProfileValue profile_;
};

// Starts a program; FALSE with the error when it cannot be started. Wine,
// loaded by many starts at once, now and then refuses one with an internal
// error; that says nothing about the program, so it is tried again.
inline BOOL StartProcess(const std::wstring& path, const STARTUPINFOW& startup,
                         PROCESS_INFORMATION* info, DWORD* error) {
  std::wstring commandLine = L"\"" + path + L"\"";
  STARTUPINFOW copy = startup;
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &copy, info)) {
      return TRUE;
    }
    *error = GetLastError();
    if (*error != ERROR_INTERNAL_ERROR || attempt == 5) return FALSE;
    Sleep(200);
  }
}

// Ends what a test left running, asking the program's windows to close
// before forcing it, and closes the process handles.
inline void EndAndClose(std::vector<HANDLE>* processes) {
  for (HANDLE process : *processes) {
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
      for (HWND window : ProgramWindows()) PostMessageW(window, WM_CLOSE, 0, 0);
      if (WaitForSingleObject(process, 5000) != WAIT_OBJECT_0) TerminateProcess(process, 1);
    }
    CloseHandle(process);
  }
  processes->clear();
}

// A window of the probe's own, to stand in front of the program's.
inline HWND ProbeWindow() {
  static HWND window = [] {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = PROBE_CLASS;
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, L"front", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                           600, 400, 200, 150, nullptr, nullptr, windowClass.hInstance, nullptr);
  }();
  return window;
}

inline bool WaitForForeground(HWND window, DWORD timeoutMs = 3000) {
  const DWORD start = GetTickCount();
  while (GetForegroundWindow() != window) {
    if (GetTickCount() - start >= timeoutMs) return false;
    Pause(20);
  }
  return true;
}

// `window` in front, the program's behind it. A window just shown may still
// take its own activation a moment later: `window` is in front once it stays
// there. False where Windows' foreground lock keeps it behind (a program
// started from a console may not take the foreground): then no check of
// which window comes to the front can hold.
inline bool PutInFront(HWND window) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    SetForegroundWindow(window);
    if (!WaitForForeground(window)) continue;
    Pause(250);
    if (GetForegroundWindow() == window) return true;
  }
  return false;
}

inline bool PutProbeInFront() { return PutInFront(ProbeWindow()); }

// A path from the build as Wine's programs see it: Unix paths through drive Z:.
inline std::wstring WindowsPath(std::wstring path) {
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

}  // namespace e2e
