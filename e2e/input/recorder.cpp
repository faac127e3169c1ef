// Sees what Korvane injects, as another application would: low-level mouse and
// keyboard hooks log every event, and a focused top-level window logs the
// horizontal wheel messages posted to it. Copied as EHShell.exe it stands in
// for the media-centre shell. It also plays the desktop side of a scenario:
// coming to the front, sending Korvane's menu commands, minimising its window
// and reporting device changes at given times.
//
// The window lies under the cursor's resting place, so injected clicks land
// on it and never move the focus.
// With "settle" it first takes the keyboard focus from Korvane's window once
// that is shown and holds it, then opens the controller's gate (the file named
// by KORVANE_E2E_GATE), so the timeline starts with this window in front.
// Usage: recorder LOG POLL_LOG [hooks] [settle] [front=MS,...] [command=MS:ID,...]
//                 [minimize=MS,...] [device=MS,...] [quit=MS]
// Times are ms after the scripted controller's first poll (the "B" line of
// POLL_LOG). Log lines: "F freq", "R qpc x y" (cursor placed), "M qpc msg x y
// data flags extra", "K qpc msg vk scan flags extra", "W qpc hiword loword x y",
// "A qpc" (came to front), "G qpc has" (keyboard focus gained 1 or lost 0),
// "P qpc settled" (gate opened, 1 with the focus held, 0 after giving up),
// "C qpc id", "N qpc" (minimise sent), "D qpc visible" (device change about to
// be broadcast, Korvane's window shown or not), "X qpc code" (Korvane ended),
// "V vk scan".
#include <windows.h>
#include <dbt.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "resource.h"
#include "test_windows.h"

namespace {

struct Action {
  double ms;
  int kind;  // 0 front, 1 command, 2 quit, 3 minimise, 4 device change
  WPARAM id;
};

HANDLE g_log = INVALID_HANDLE_VALUE;
HWND g_window = nullptr;
std::vector<Action> g_actions;
size_t g_nextAction = 0;
const wchar_t* g_pollLog = nullptr;
long long g_base = 0;
LARGE_INTEGER g_freq = {};
HANDLE g_korvane = nullptr;
const UINT_PTR TIMER_ID = 1;
const POINT CENTRE = {640, 512};
long long g_lastMove = 0;

// A window just shown may still take its activation a moment later, the more
// so on a busy machine: the focus counts as held once it has stayed here this
// long. Giving up opens the gate anyway, and the scenario sees "P 0".
const DWORD SETTLE_HOLD_MS = 250;
const DWORD SETTLE_RETRY_MS = 100;
const DWORD SETTLE_GIVE_UP_MS = 30000;
const DWORD ANSWER_WAIT_MS = 5000;
bool g_settling = false, g_korvaneAnswered = false;
long long g_settleStart = 0, g_heldSince = 0, g_lastBring = 0;

long long Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

void Logf(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  DWORD written = 0;
  if (g_log != INVALID_HANDLE_VALUE && n > 0)
    WriteFile(g_log, text, static_cast<DWORD>(n), &written, nullptr);
}

LRESULT CALLBACK MouseHook(int code, WPARAM msg, LPARAM lParam) {
  if (code == HC_ACTION) {
    const MSLLHOOKSTRUCT* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
    const long long now = Now();
    if (msg == WM_MOUSEMOVE) g_lastMove = now;
    Logf("M %lld %u %ld %ld %ld %lu %llu\n", now, static_cast<unsigned>(msg), info->pt.x,
         info->pt.y, static_cast<long>(info->mouseData), info->flags,
         static_cast<unsigned long long>(info->dwExtraInfo));
  }
  return CallNextHookEx(nullptr, code, msg, lParam);
}

LRESULT CALLBACK KeyboardHook(int code, WPARAM msg, LPARAM lParam) {
  if (code == HC_ACTION) {
    const KBDLLHOOKSTRUCT* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    Logf("K %lld %u %lu %lu %lu %llu\n", Now(), static_cast<unsigned>(msg), info->vkCode,
         info->scanCode, info->flags, static_cast<unsigned long long>(info->dwExtraInfo));
  }
  return CallNextHookEx(nullptr, code, msg, lParam);
}

// The scenario's clock starts at the controller's first poll.
bool ReadBase() {
  if (g_base != 0) return true;
  FILE* file = _wfopen(g_pollLog, L"r");
  if (!file) return false;
  char line[128];
  while (fgets(line, sizeof line, file)) {
    long long value = 0;
    if (sscanf(line, "B %lld", &value) == 1) g_base = value;
  }
  fclose(file);
  return g_base != 0;
}

void BringToFront() {
  SetWindowPos(g_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SetForegroundWindow(g_window);
  SetActiveWindow(g_window);
  SetFocus(g_window);
  Logf("A %lld\n", Now());
}

bool HoldsFocus() {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(0, &info) && info.hwndFocus == g_window &&
         GetForegroundWindow() == g_window;
}

void OpenGate(bool settled) {
  g_settling = false;
  wchar_t gate[MAX_PATH];
  if (GetEnvironmentVariableW(L"KORVANE_E2E_GATE", gate, MAX_PATH) != 0) {
    const HANDLE file =
        CreateFileW(gate, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  Logf("P %lld %d\n", Now(), settled ? 1 : 0);
}

// Waits for Korvane's window to be shown and its thread to answer (it has
// then handled what the showing queued), takes the focus back and opens the
// gate once the focus has stayed here for SETTLE_HOLD_MS.
void Settle() {
  const long long now = Now();
  const long long perMs = g_freq.QuadPart / 1000;
  if (g_settleStart == 0) g_settleStart = now;
  if (now - g_settleStart >= SETTLE_GIVE_UP_MS * perMs) {
    OpenGate(false);
    return;
  }
  const HWND korvane = FindWindowW(L"" CLASS_NAME_TEXT, nullptr);
  if (!korvane || !IsWindowVisible(korvane)) return;
  if (!g_korvaneAnswered) {
    DWORD_PTR result = 0;
    g_korvaneAnswered =
        SendMessageTimeoutW(korvane, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, ANSWER_WAIT_MS, &result) != 0;
    return;
  }
  if (!HoldsFocus()) {
    g_heldSince = 0;
    if (now - g_lastBring < SETTLE_RETRY_MS * perMs) return;
    BringToFront();
    g_lastBring = Now();
    return;
  }
  if (g_heldSince == 0) g_heldSince = now;
  if (now - g_heldSince >= SETTLE_HOLD_MS * perMs) OpenGate(true);
}

void WatchKorvane(HWND korvane) {
  if (g_korvane || !korvane) return;
  DWORD pid = 0;
  GetWindowThreadProcessId(korvane, &pid);
  g_korvane = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
}

void RunDueActions() {
  if (!ReadBase()) return;
  const double ms =
      static_cast<double>(Now() - g_base) * 1000.0 / static_cast<double>(g_freq.QuadPart);
  for (; g_nextAction < g_actions.size() && g_actions[g_nextAction].ms <= ms; ++g_nextAction) {
    const Action& action = g_actions[g_nextAction];
    if (action.kind == 0) {
      BringToFront();
    } else if (action.kind == 1) {
      HWND korvane = FindWindowW(L"" CLASS_NAME_TEXT, nullptr);
      WatchKorvane(korvane);
      PostMessageW(korvane, WM_COMMAND, action.id, 0);
      Logf("C %lld %u %d\n", Now(), static_cast<unsigned>(action.id), korvane != nullptr);
    } else if (action.kind == 3) {
      HWND korvane = FindWindowW(L"KORVANE", nullptr);
      WatchKorvane(korvane);
      PostMessageW(korvane, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      Logf("N %lld\n", Now());
    } else if (action.kind == 4) {
      // As the system reports a device node coming or going: sent to every
      // top-level window, shown or not, with no details.
      const HWND korvane = FindWindowW(L"KORVANE", nullptr);
      Logf("D %lld %d\n", Now(), korvane != nullptr && IsWindowVisible(korvane) ? 1 : 0);
      DWORD_PTR result = 0;
      SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0,
                          SMTO_ABORTIFHUNG, 2000, &result);
    } else {
      PostQuitMessage(0);
    }
  }
}

// Puts the cursor back in the middle once it has rested, so that moves never
// reach the edge of the screen, where the platform would clip them.
void RecentreWhenIdle() {
  if (g_lastMove == 0) return;
  if (Now() - g_lastMove < g_freq.QuadPart / 8) return;
  g_lastMove = 0;
  SetCursorPos(CENTRE.x, CENTRE.y);
  POINT p;
  GetCursorPos(&p);
  Logf("R %lld %ld %ld\n", Now(), p.x, p.y);
}

void OnTimer() {
  if (g_settling) Settle();
  RunDueActions();
  RecentreWhenIdle();
  if (!g_korvane) WatchKorvane(FindWindowW(L"" CLASS_NAME_TEXT, nullptr));
  // The session ends with Korvane.
  if (g_korvane && WaitForSingleObject(g_korvane, 0) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(g_korvane, &code);
    Logf("X %lld %lu\n", Now(), code);
    CloseHandle(g_korvane);
    g_korvane = nullptr;
    PostQuitMessage(0);
  }
}

LRESULT CALLBACK WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_MOUSEHWHEEL:
      Logf("W %lld %d %u %d %d\n", Now(), static_cast<int>(static_cast<short>(HIWORD(wParam))),
           static_cast<unsigned>(LOWORD(wParam)),
           static_cast<int>(static_cast<short>(LOWORD(lParam))),
           static_cast<int>(static_cast<short>(HIWORD(lParam))));
      return 0;
    case WM_TIMER:
      OnTimer();
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      Logf("G %lld %d\n", Now(), msg == WM_SETFOCUS ? 1 : 0);
      break;
    // Injected Alt must not open a menu loop on this window.
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_KEYMENU) return 0;
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, msg, wParam, lParam);
}

// Times after `prefix`, comma-separated, as actions of `kind`.
bool ParseTimes(const wchar_t* arg, const wchar_t* prefix, int kind) {
  const size_t length = wcslen(prefix);
  if (wcsncmp(arg, prefix, length) != 0) return false;
  for (const wchar_t* p = arg + length; *p;) {
    g_actions.push_back({wcstod(p, const_cast<wchar_t**>(&p)), kind, 0});
    if (*p == ',')
      ++p;
    else
      break;
  }
  return true;
}

void ParseActions(const wchar_t* arg) {
  if (ParseTimes(arg, L"front=", 0) || ParseTimes(arg, L"minimize=", 3) ||
      ParseTimes(arg, L"device=", 4)) {
    return;
  } else if (wcsncmp(arg, L"command=", 8) == 0) {
    for (const wchar_t* p = arg + 8; *p;) {
      const double ms = wcstod(p, const_cast<wchar_t**>(&p));
      if (*p != L':') break;
      const unsigned long id = wcstoul(p + 1, const_cast<wchar_t**>(&p), 10);
      g_actions.push_back({ms, 1, id});
      if (*p == ',')
        ++p;
      else
        break;
    }
  } else if (wcsncmp(arg, L"quit=", 5) == 0) {
    g_actions.push_back({wcstod(arg + 5, nullptr), 2, 0});
  }
}

// The scan codes the platform's table gives, for the tests to compare with.
void LogScanCodes() {
  const UINT keys[] = {VK_LWIN,
                       VK_ESCAPE,
                       VK_MENU,
                       VK_UP,
                       VK_DOWN,
                       VK_LEFT,
                       VK_RIGHT,
                       VK_RETURN,
                       VK_BACK,
                       VK_MEDIA_NEXT_TRACK,
                       VK_MEDIA_PREV_TRACK,
                       VK_MEDIA_PLAY_PAUSE};
  for (UINT vk : keys) Logf("V %u %u\n", vk, MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr,
            "usage: recorder LOG POLL_LOG [hooks] [front=MS,...] [command=MS:ID,...] "
            "[minimize=MS,...] [device=MS,...] [quit=MS]\n");
    return 2;
  }
  QueryPerformanceFrequency(&g_freq);
  g_log = CreateFileW(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  g_pollLog = argv[2];
  bool hooks = false;
  for (int i = 3; i < argc; ++i) {
    if (wcscmp(argv[i], L"hooks") == 0) hooks = true;
    if (wcscmp(argv[i], L"settle") == 0) g_settling = true;
    ParseActions(argv[i]);
  }
  // Each kind comes in its own list; they run in time order.
  std::stable_sort(g_actions.begin(), g_actions.end(),
                   [](const Action& a, const Action& b) { return a.ms < b.ms; });
  Logf("F %lld\n", g_freq.QuadPart);
  LogScanCodes();

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = e2e::RECORDER_CLASS;
  RegisterClassW(&wc);
  g_window =
      CreateWindowExW(0, wc.lpszClassName, L"Recorder", WS_POPUP | WS_VISIBLE, CENTRE.x - 300,
                      CENTRE.y - 200, 600, 400, nullptr, nullptr, instance, nullptr);
  HHOOK mouseHook = nullptr, keyboardHook = nullptr;
  if (hooks) {
    mouseHook = SetWindowsHookExW(WH_MOUSE_LL, MouseHook, instance, 0);
    keyboardHook = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHook, instance, 0);
  }
  SetCursorPos(CENTRE.x, CENTRE.y);
  POINT start;
  GetCursorPos(&start);
  Logf("R %lld %ld %ld\n", Now(), start.x, start.y);
  BringToFront();
  SetTimer(g_window, TIMER_ID, 5, nullptr);
  Logf("H %lld %d %d\n", Now(), mouseHook != nullptr, keyboardHook != nullptr);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (mouseHook) UnhookWindowsHookEx(mouseHook);
  if (keyboardHook) UnhookWindowsHookEx(keyboardHook);
  return 0;
}
